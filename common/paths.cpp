/*
 * Splits and joins paths by character rather than by byte, so a double-byte character ending in
 * the value of "\" does not break a folder name.
 */
#include "common/paths.h"

#include <direct.h>

#include <cstring>
#include <vector>

#include "common/ansi_text.h"

namespace common {

namespace {
constexpr std::size_t kMaxPathBytes = 1023;
}

std::optional<std::string> GetParentFolder(const char* path) {
  if (path == nullptr) return std::nullopt;
  // Reads at most 1023 bytes, even when no terminating null comes sooner.
  const std::string text(path, strnlen(path, kMaxPathBytes));
  const std::vector<std::size_t> separators = SeparatorPositions(text);
  if (separators.empty()) {
    char buffer[1024];
    if (_getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
  }
  const std::size_t separator = separators.back();
  // Keeps the root itself: "\a.txt" gives "\", where cutting before the separator would give an
  // empty text.
  if (separator == 0) return text.substr(0, 1);
  return text.substr(0, separator);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || EndsWithBackslash(folder)) return folder + name;
  return folder + '\\' + name;
}

}  // namespace common
