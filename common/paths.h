// Path helpers.
#pragma once

#include <optional>
#include <string>

namespace common {

// The folder part of a path: the text before its last "\" or "/". A path whose
// only separator is its first character gives that separator; a path without
// one gives the current working directory. The path is first cut to 1023
// bytes. A null path, or a current directory that cannot be read, gives nothing.
std::optional<std::string> GetParentFolder(const char* path);

// The folder and the name joined by one backslash, so that the result names
// the name inside the folder: none is added when the folder is empty or ends
// with a backslash already. JoinPath(folder, "") is the folder as a prefix
// that names can follow directly.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace common
