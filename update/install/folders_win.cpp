#include "update/install/folders.h"

#include <direct.h>
#include <io.h>
#include <windows.h>
#include <zlib.h>

#include "common/ansi_text.h"
#include "common/paths.h"
#include "common/unique_handle.h"

namespace update {

namespace {

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

bool IsFolderAttributes(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

PathKind KindOfAttributes(DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNothing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  return IsFolderAttributes(attributes) ? PathKind::kFolder : PathKind::kFile;
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && IsFolderAttributes(attributes);
}

int MakeDirectoryPath(const std::string& path) {
  std::vector<std::size_t> ends = common::SeparatorPositions(path);
  // A trailing separator repeats the whole path.
  if (ends.empty() || ends.back() != path.size() - 1) ends.push_back(path.size());
  for (const std::size_t end : ends) {
    const std::string prefix = path.substr(0, end);
    if (_access(prefix.c_str(), 0) != 0 && _mkdir(prefix.c_str()) != 0) return -1;
  }
  return 0;
}

bool PathIsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !IsFolderAttributes(attributes);
}

PathKind KindOfPath(const std::string& path) {
  return KindOfAttributes(::GetFileAttributesA(path.c_str()));
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAA found;
  UniqueFindHandle search(::FindFirstFileA((common::JoinPath(folder, "") + "*").c_str(), &found));
  // Even an empty folder lists "." and "..".
  if (!search) return std::nullopt;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..")
      entries.push_back({name, KindOfAttributes(found.dwFileAttributes)});
  } while (::FindNextFileA(search.get(), &found));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return entries;
}

bool MovePath(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

unsigned long LastError() { return ::GetLastError(); }

bool RemoveEmptyFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

// Removes a link itself, never what it points at.
void RemoveLink(const std::string& path) {
  if (!::RemoveDirectoryA(path.c_str())) ::DeleteFileA(path.c_str());
}

void RemoveFolderTree(const std::string& path) {
  if (path.empty()) return;
  // Looked at without its final separator, which would name what a link
  // points at.
  const std::string named =
      common::EndsWithBackslash(path) ? path.substr(0, path.size() - 1) : path;
  if (KindOfPath(named) == PathKind::kLink) {
    RemoveLink(named);
    return;
  }
  const std::string base = common::JoinPath(path, "");
  WIN32_FIND_DATAA found;
  {
    UniqueFindHandle search(::FindFirstFileA((base + "*").c_str(), &found));
    if (search) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = base + name;
        // Folders too: a read-only folder cannot be removed. Only where it is
        // needed: with many files each call counts.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
          ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          RemoveLink(child);
        } else if (IsFolderAttributes(found.dwFileAttributes)) {
          RemoveFolderTree(child);
        } else {
          ::DeleteFileA(child.c_str());
        }
      } while (::FindNextFileA(search.get(), &found));
    }
  }
  ::RemoveDirectoryA(base.c_str());
}

std::optional<std::uint64_t> FreeBytesAt(const std::string& folder) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::optional<std::string> FullPathOf(const std::string& path) {
  char buffer[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) return std::nullopt;
  return std::string(buffer, length);
}

std::optional<PathIdentity> IdentityOf(const std::string& path) {
  // No access asked for and every kind of sharing given: nothing that
  // another program does there meanwhile is held up.
  const UniqueFileHandle handle(::CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!handle || !::GetFileInformationByHandle(handle.get(), &information)) return std::nullopt;
  return PathIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

namespace {

std::optional<SizeAndCrc> ReadSizeAndCrc(HANDLE file) {
  uLong crc = ::crc32(0, nullptr, 0);
  std::uint64_t size = 0;
  unsigned char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
    if (read == 0) break;
    crc = ::crc32(crc, buffer, read);
    size += read;
  }
  return SizeAndCrc{size, static_cast<std::uint32_t>(crc)};
}

}  // namespace

std::optional<SizeAndCrc> SizeAndCrcOf(const std::string& path) {
  const UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;
  return ReadSizeAndCrc(file.get());
}

FileCheck CheckFile(const std::string& path, std::uint64_t size, std::uint32_t crc, bool writeOut) {
  if (KindOfPath(path) != PathKind::kFile) return FileCheck::kDiffers;
  const UniqueFileHandle file(
      ::CreateFileA(path.c_str(), GENERIC_READ | (writeOut ? GENERIC_WRITE : 0),
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileCheck::kDiffers
                                                                          : FileCheck::kUndecided;
  }
  LARGE_INTEGER actualSize;
  if (!::GetFileSizeEx(file.get(), &actualSize)) return FileCheck::kUndecided;
  if (static_cast<std::uint64_t>(actualSize.QuadPart) != size) return FileCheck::kDiffers;
  const std::optional<SizeAndCrc> actual = ReadSizeAndCrc(file.get());
  if (!actual) return FileCheck::kUndecided;
  // Grown or cut meanwhile, by another program.
  if (actual->size != size || actual->crc != crc) return FileCheck::kDiffers;
  if (writeOut && !::FlushFileBuffers(file.get())) return FileCheck::kUndecided;
  return FileCheck::kMatches;
}

std::uint64_t TimeNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool SystemStartedSince(std::uint64_t moment) {
  // The tick count goes on through sleep and hibernation, which keep the
  // system's cache.
  constexpr std::uint64_t kTicksPerMillisecond = 10000;
  return TimeNow() - ::GetTickCount64() * kTicksPerMillisecond > moment;
}

}  // namespace update
