// The version of the addon installed in a game folder, from its .toc file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace core {

// The longest line ReadLines takes, without its line end.
inline constexpr std::size_t kMaxLineBytes = 999;

// The installed version when the addon is not installed or its .toc names none.
inline constexpr char kNotInstalledVersion[] = "0";

// The lines of a text file, each without its line feed; a carriage return and
// line feed pair counts as one line end, and a line's text ends at its first NUL.
// A file that ends with a line feed gives one more, empty, line, and an empty
// file gives one empty line. Reading ends at the first line longer than
// kMaxLineBytes, which is left out. A file that cannot be opened gives no lines.
std::vector<std::string> ReadLines(const std::string& path);

// The text after "## Version: " on the first line of the addon's .toc file that
// holds it, unchanged; kNotInstalledVersion when no line does or the file
// cannot be read.
std::string GetInstalledVersion(const std::string& gameDirectory);

}  // namespace core
