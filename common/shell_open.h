#pragma once

#include <string>

namespace common {

// Asks the Windows shell to open a file or a web address, shown normally.
// The shell's result is returned as it came.
long long OpenWithShell(const std::string& target);

// Starts a program through the shell, with no parameters. True once Windows
// has started its process; false, and logged with the shell's error, when the
// program is missing or cannot run.
bool StartProgram(const std::string& path);

}  // namespace common
