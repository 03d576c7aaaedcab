#pragma once

#include <windows.h>

#include <string>

namespace shell {

// Writes a resource of the module to a file, replacing what was there; hidden
// makes the file hidden and system. False when there is no such resource or
// the file cannot be created or written whole; a file written in part is
// deleted.
bool WriteResourceToFile(HMODULE module, int resourceId, const char* resourceType,
                         const std::string& path, bool hidden);

}  // namespace shell
