#include "folders.h"

#include <direct.h>
#include <io.h>
#include <windows.h>

#include "unique_handle.h"

namespace {

// A failed search gives INVALID_HANDLE_VALUE, not null, and a search is closed with FindClose, not
// CloseHandle.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

}  // namespace

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int MakeDirectoryPath(const std::string& path) {
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string prefix = path.substr(0, i);
    // A trailing separator repeats the whole path, which was just handled.
    if (i == path.size() && i > 0 && (path[i - 1] == '/' || path[i - 1] == '\\')) break;
    if (_access(prefix.c_str(), 0) != 0 && _mkdir(prefix.c_str()) != 0) return -1;
  }
  return 0;
}

bool PathIsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ForceDeleteFile(const std::string& path) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileA(path.c_str()) != 0;
}

bool MovePath(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

unsigned long LastError() { return ::GetLastError(); }

bool RemoveEmptyFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

void RemoveFolderTree(const std::string& path) {
  std::string base = path;
  if (base.empty()) return;
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  WIN32_FIND_DATAA found;
  {
    UniqueFindHandle search(::FindFirstFileA((base + "*").c_str(), &found));
    if (search) {
      do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = base + name;
        ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // A link: remove the link itself, never what it points at.
          if (!::RemoveDirectoryA(child.c_str())) ::DeleteFileA(child.c_str());
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveFolderTree(child);
        } else {
          ::DeleteFileA(child.c_str());
        }
      } while (::FindNextFileA(search.get(), &found));
    }
  }
  ::RemoveDirectoryA(base.c_str());
}

std::optional<std::string> FullPathOf(const std::string& path) {
  char buffer[MAX_PATH * 4];
  const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  // When the buffer is too small the call returns the size needed, terminator included, so a
  // result of 1040 or more means that no path was written.
  if (length == 0 || length >= sizeof buffer) return std::nullopt;
  return std::string(buffer, length);
}

namespace {

void CollectFiles(const std::string& folder, const std::string& relative,
                  std::vector<std::string>& files) {
  WIN32_FIND_DATAA found;
  UniqueFindHandle search(::FindFirstFileA((folder + relative + "*").c_str(), &found));
  if (!search) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CollectFiles(folder, relative + name + "\\", files);
    } else {
      files.push_back(relative + name);
    }
  } while (::FindNextFileA(search.get(), &found));
}

}  // namespace

std::vector<std::string> ListFilesBelow(const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  std::vector<std::string> files;
  CollectFiles(base, "", files);
  return files;
}
