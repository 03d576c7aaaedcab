#pragma once

#include <windows.h>

#include <string>

// Writes a resource of the module to a file, replacing what was there. The
// file is hidden and system when hidden is exactly 1. False when there is no
// such resource or the file cannot be created or written whole; a file
// written in part is deleted.
bool WriteResourceToFile(HMODULE module, int resourceId, const char* resourceType,
                         const std::string& path, int hidden);
