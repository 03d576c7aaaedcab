// Stands in for a game program in the demo and the end-to-end test: each start
// appends one line with the local time to "<own exe path>.started", so a test
// can count the starts. It shows nothing and ends at once.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/unique_handle.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char exe_path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, exe_path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 1;
  std::string record_path = std::string(exe_path, length) + ".started";

  UniqueFileHandle record(CreateFileA(record_path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!record) return 1;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[64];
  int size =
      std::snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u\r\n", now.wYear,
                    now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  DWORD written = 0;
  return WriteFile(record.get(), line, static_cast<DWORD>(size), &written, nullptr) ? 0 : 1;
}
