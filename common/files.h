// Whether the program can read a file, and the one way a file is deleted.
#pragma once

#include <string>

#include "common/unique_handle.h"

namespace common {

// True when the path opens as a file for reading while others may read and
// write it. A folder, or a file another process holds open without sharing,
// does not. (update/install/folders.h asks what the file system holds at a path.)
bool FileExists(const std::string& path);

// Clears the file's attributes, so that read-only, hidden or system do not
// stop it, and deletes it. False when it could not be deleted.
bool ForceDeleteFile(const std::string& path);

// Opens the file at path empty for writing, others kept to reading it.
// Invalid, with the system's error, when it cannot be.
UniqueFileHandle CreateEmptyFile(const std::string& path);

}  // namespace common
