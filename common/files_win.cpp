#include "common/files.h"

#include "common/unique_handle.h"

namespace common {

bool FileExists(const std::string& path) {
  UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
  return static_cast<bool>(file);
}

bool ForceDeleteFile(const std::string& path) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileA(path.c_str()) != 0;
}

namespace {

HANDLE CreateForWriting(const std::string& path, DWORD disposition) {
  return ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A missing file is made new rather than made and emptied: under Wine on ext4,
// emptying a file makes its close write it to disk at once, and the next flush
// of any file (the install journal's) then waits for every byte of it.
UniqueFileHandle CreateEmptyFile(const std::string& path) {
  UniqueFileHandle file(CreateForWriting(path, CREATE_NEW));
  if (!file && ::GetLastError() == ERROR_FILE_EXISTS) {
    file.reset(CreateForWriting(path, CREATE_ALWAYS));
  }
  return file;
}

}  // namespace common
