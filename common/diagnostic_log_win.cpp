/*
 * Appends time-stamped lines to one log file whose path is set at start-up; while that path is
 * empty, events are dropped. Starting the log may first move a large old file aside. Each event is
 * formatted on the caller's side, then written under a mutex that also guards the path. Failures
 * to open or write are ignored, so logging never stops the step it reports.
 */
#include "common/diagnostic_log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "common/unique_handle.h"

namespace common {

namespace {

// Guards g_path and keeps the size check and the write of one line together among this process's
// threads.
std::mutex g_mutex;
std::string g_path;

// A line is one line: control characters from addresses or names become "?".
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

}  // namespace

void StartDiagnosticLog(const std::string& folder) {
  if (folder.empty()) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path.clear();
    return;
  }
  const std::string path = folder + kDiagnosticLogName;
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Moves the log at three quarters of the limit, above 262144 * 3 / 4 = 196608 bytes, so a
  // smaller file that stays still has at least 65536 bytes free.
  if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
      (data.nFileSizeHigh != 0 || data.nFileSizeLow > kDiagnosticLogLimit * 3 / 4)) {
    ::MoveFileExA(path.c_str(), (folder + kPreviousDiagnosticLogName).c_str(),
                  MOVEFILE_REPLACE_EXISTING);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_path = path;
}

void LogEvent(const std::string& step, const std::string& subject, const std::string& error) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                ::GetCurrentProcessId());
  std::string line = stamp + OneLine(step);
  if (!subject.empty()) line += " " + OneLine(subject);
  if (!error.empty()) line += " : " + OneLine(error);
  line += "\r\n";

  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_path.empty()) return;
  // Opened for each line and shared, so that a second instance can log too
  // and nothing stays open when the process ends.
  UniqueFileHandle file(::CreateFileA(g_path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  LARGE_INTEGER size;
  // Counts the new line before writing it: one that would pass the limit is left out whole, not
  // cut.
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart + line.size() <= kDiagnosticLogLimit) {
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

std::string Win32ErrorText(unsigned long code) { return "win32 " + std::to_string(code); }

std::string HttpStatusText(unsigned status) { return "http " + std::to_string(status); }

}  // namespace common
