#pragma once

#include <string>

namespace common {

// Asks the Windows shell to open a file or a web address, shown normally.
// The shell's result is returned as it came.
long long OpenWithShell(const std::string& target);

}  // namespace common
