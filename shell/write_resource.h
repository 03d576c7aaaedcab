#pragma once

#include <windows.h>

#include <string>

namespace shell {

enum class ResourceWrite {
  kWritten,
  // The module has no such resource; nothing was written.
  kNoResource,
  // Another process holds the file and lets no one write it.
  kInUse,
  // The file could not be created or written whole; a part written is gone.
  kFailed,
};

// Writes a resource of the module to a file, replacing what was there; hidden
// makes the file hidden and system.
ResourceWrite WriteResourceToFile(HMODULE module, int resourceId, const char* resourceType,
                                  const std::string& path, bool hidden);

}  // namespace shell
