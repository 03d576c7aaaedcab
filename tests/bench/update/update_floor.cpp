// The floor the updater is measured against: the least a program built with
// the same toolchain and libraries does to put a package into a folder. It
// downloads with WinINet into a file, READ_SIZE bytes a read (64 KiB unless
// told), and extracts every entry with minizip straight into the folder: no
// staging, no digest, no checks of names or of what was there before.
//   update_floor.exe PACKAGE_URL PACKAGE_FILE TARGET_FOLDER\ [READ_SIZE]
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <wininet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "common/unique_handle.h"

namespace {

struct InternetTraits {
  using Handle = HINTERNET;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { ::InternetCloseHandle(h); }
};

struct ZipTraits {
  using Handle = unzFile;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle h) { unzClose(h); }
};

using Clock = std::chrono::steady_clock;

// The quickest way to an empty file under Wine on ext4: a file made and then
// emptied is written out as it closes, so a missing one is only made.
UniqueFileHandle CreateForWriting(const char* path) {
  UniqueFileHandle file(
      ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file && ::GetLastError() == ERROR_FILE_EXISTS) {
    file.reset(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  }
  return file;
}

bool Download(const char* url, const char* path, unsigned long readSize) {
  const UniqueHandle<InternetTraits> session(
      ::InternetOpenA("update_floor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return false;
  const UniqueHandle<InternetTraits> request(
      ::InternetOpenUrlA(session.get(), url, nullptr, 0, INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (!request) return false;
  const UniqueFileHandle file = CreateForWriting(path);
  if (!file) return false;
  std::vector<char> buffer(readSize);
  for (;;) {
    DWORD read = 0;
    if (!::InternetReadFile(request.get(), buffer.data(), readSize, &read)) return false;
    if (read == 0) return true;
    DWORD written = 0;
    if (!::WriteFile(file.get(), buffer.data(), read, &written, nullptr) || written != read) {
      return false;
    }
  }
}

// Makes every folder on the way to path's last separator.
void MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3); slash != std::string::npos;
       slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
  }
}

bool Extract(const char* package, const std::string& target) {
  const UniqueHandle<ZipTraits> zip(unzOpen64(package));
  if (!zip) return false;
  std::vector<char> buffer(64 * 1024);
  std::string madeFolder;
  for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK;
       status = unzGoToNextFile(zip.get())) {
    char name[1024];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      return false;
    }
    std::string path = target + name;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    if (path.back() == '\\') {
      ::CreateDirectoryA(path.c_str(), nullptr);
      continue;
    }
    const std::string folder = path.substr(0, path.rfind('\\'));
    if (folder != madeFolder) {
      MakeParents(path);
      madeFolder = folder;
    }
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return false;
    const UniqueFileHandle file = CreateForWriting(path.c_str());
    if (!file) return false;
    int read;
    while ((read = unzReadCurrentFile(zip.get(), buffer.data(),
                                      static_cast<unsigned>(buffer.size()))) > 0) {
      DWORD written = 0;
      if (!::WriteFile(file.get(), buffer.data(), static_cast<DWORD>(read), &written, nullptr)) {
        return false;
      }
    }
    if (unzCloseCurrentFile(zip.get()) != UNZ_OK || read < 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: update_floor PACKAGE_URL PACKAGE_FILE TARGET_FOLDER\\ [READ_SIZE]\n");
    return 2;
  }
  const unsigned long readSize = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 64 * 1024;
  if (readSize == 0) return 2;
  const auto start = Clock::now();
  if (!Download(argv[1], argv[2], readSize)) {
    std::fprintf(stderr, "update_floor: the download failed\n");
    return 1;
  }
  const auto downloaded = Clock::now();
  if (!Extract(argv[2], argv[3])) {
    std::fprintf(stderr, "update_floor: the extraction failed\n");
    return 1;
  }
  const auto extracted = Clock::now();
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  const std::chrono::duration<double> total = extracted - start, download = downloaded - start;
  std::printf("seconds=%.3f download_seconds=%.3f peak_working_set_kib=%lu\n", total.count(),
              download.count(), static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  return 0;
}
