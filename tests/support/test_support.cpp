#include "tests/support/test_support.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/ansi_text.h"

namespace {

// Throws when the variable is not set, so a wrong setup stops the test instead of yielding a bad
// path.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

std::string HttpDir() { return ToWinePath(Env("LODESTAR_TEST_HTTP_DIR")); }

}  // namespace

std::string ToWinePath(const std::string& unixPath) {
  // "/src/a.toc" becomes "Z:\src\a.toc".
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string SourcePath(const std::string& relative) {
  return ToWinePath(Env("LODESTAR_SOURCE_DIR") + "/" + relative);
}

std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    // A linear congruential step that wraps at 32 bits. Seed 1 becomes 0x41C67EA6, so the first
    // byte is 0x41. The top byte is used because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A file that cannot be opened gives an empty string, just like an empty file, so a log not yet
// there counts as no requests.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string TestServerUrl() { return "http://127.0.0.1:" + ReadFileBytes(HttpDir() + "\\port"); }

std::string TestTlsServerUrl(const std::string& certificate) {
  return "https://127.0.0.1:" + ReadFileBytes(HttpDir() + "\\https-" + certificate + "-port");
}

std::string TestMirrorServerUrl(int number) {
  return "http://127.0.0.1:" +
         ReadFileBytes(HttpDir() + "\\mirror-" + std::to_string(number) + "-port");
}

void ServeFile(const std::string& relative, const std::string& bytes) {
  std::string target = HttpDir() + "\\root\\" + relative;
  for (char& c : target) {
    if (c == '/') c = '\\';
  }
  CreateFolders(target.substr(0, target.find_last_of('\\')));
  if (!WriteFileBytes(target, bytes)) throw std::runtime_error("cannot write " + target);
}

int CountRequests(const std::string& path) {
  std::istringstream log(ReadFileBytes(HttpDir() + "\\root\\.requests.log"));
  std::string method, requested, rest;
  int count = 0;
  // Takes the first two words of each log line and drops the rest. The path must match exactly.
  while (log >> method >> requested) {
    std::getline(log, rest);
    if (requested == path) ++count;
  }
  return count;
}

long long BytesSent(const std::string& path) {
  // The server notes an answer's bytes once it has sent them, which may be
  // just after the client has read them: wait for every answer's line.
  const int answers = CountRequests(path);
  long long total = 0;
  for (int waited = 0; waited < 300; ++waited) {
    std::istringstream log(ReadFileBytes(HttpDir() + "\\root\\.bytes.log"));
    std::string requested;
    long long bytes = 0;
    int lines = 0;
    // Each round reads the whole log again, so the sum starts over.
    total = 0;
    while (log >> requested >> bytes) {
      if (requested != path) continue;
      total += bytes;
      ++lines;
    }
    // With no answers this ends the first round. Otherwise it waits at most 300 times 20 ms, about
    // 6 seconds, and returns what was logged by then.
    if (lines >= answers) break;
    ::Sleep(20);
  }
  return total;
}

// Creates from the top down, since CreateDirectoryA makes only the last folder of a path. A folder
// that already exists makes that call fail, which is ignored.
void CreateFolders(const std::string& folder) {
  std::vector<std::size_t> ends = common::SeparatorPositions(folder);
  ends.push_back(folder.size());
  for (const std::size_t end : ends) {
    // The drive ("C:\\") is there.
    if (end >= 3) ::CreateDirectoryA(folder.substr(0, end).c_str(), nullptr);
  }
}

namespace {

// By the wide names the system holds: a test may leave a file whose name the
// code page cannot hold, which the ANSI functions list as "?" and never find.
void RemoveTreeWide(const std::wstring& base) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((base + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = base + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTreeWide(child + L"\\");
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(base.c_str());
}

}  // namespace

void RemoveTree(const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && !common::EndsWithBackslash(base)) base += '\\';
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, base.data(), static_cast<int>(base.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, base.data(), static_cast<int>(base.size()), wide.data(), length);
  RemoveTreeWide(wide);
}

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  char temp[MAX_PATH];
  ::GetTempPathA(MAX_PATH, temp);
  std::ostringstream name;
  // The process id separates test programs running at once, the counter the objects within one.
  name << temp << "lodestar-test-" << ::GetCurrentProcessId() << "-" << counter++ << "\\";
  path_ = name.str();
  // An ended process with the same id may have left a folder of this name.
  RemoveTree(path_);
  CreateFolders(path_);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }
