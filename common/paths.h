// Path helpers that need no Windows call.
#pragma once

#include <optional>
#include <string>

// The folder part of a path: the text before its last "\" or "/". A path whose
// only separator is its first character gives that separator; a path without
// one gives the current working directory. The path is first cut to 1023
// bytes. A null path, or a current directory that cannot be read, gives nothing.
std::optional<std::string> GetParentFolder(const char* path);
