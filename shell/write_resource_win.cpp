#include "shell/write_resource.h"

#include "common/unique_handle.h"

namespace shell {

ResourceWrite WriteResourceToFile(HMODULE module, int resourceId, const char* resourceType,
                                  const std::string& path, bool hidden) {
  HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(resourceId), resourceType);
  if (found == nullptr) return ResourceWrite::kNoResource;
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = ::LockResource(loaded);
  const DWORD size = ::SizeofResource(module, found);
  const DWORD attributes =
      hidden ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : FILE_ATTRIBUTE_NORMAL;
  UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, attributes, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    ::FreeResource(loaded);
    return error == ERROR_SHARING_VIOLATION ? ResourceWrite::kInUse : ResourceWrite::kFailed;
  }
  DWORD written = 0;
  const bool complete = bytes != nullptr &&
                        ::WriteFile(file.get(), bytes, size, &written, nullptr) && written == size;
  file.reset();
  ::FreeResource(loaded);
  // A short file (a full disk) is a damaged skin; none is better.
  if (!complete) ::DeleteFileA(path.c_str());
  return complete ? ResourceWrite::kWritten : ResourceWrite::kFailed;
}

}  // namespace shell
