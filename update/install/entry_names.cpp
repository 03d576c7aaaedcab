#include "update/install/entry_names.h"

#include <algorithm>
#include <vector>

#include "common/ansi_text.h"

namespace update {

namespace {

// A part of nothing but dots and spaces is no plain name: Windows drops
// trailing dots and spaces, so "..", "... " and the like all climb a folder,
// and "." stays where it is.
bool HasDotsOnlyPart(const std::string& path) {
  std::vector<std::size_t> ends = common::SeparatorPositions(path);
  ends.push_back(path.size());
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part.find_first_not_of(". ") == std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

// Windows allows no control character in a name, and a NUL would end the
// name early: "..\0/x" would reach Windows as "..".
bool HasControlCharacter(const std::string& name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replacement) {
  if (search.empty()) return text;
  // One pass from left to right, going on after each replacement: searching
  // from the start again can grow the text exponentially ("aaab", "ab" ->
  // "bba") even when the replacement lacks the search text.
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
    result.append(text, from, at - from);
    result += replacement;
    from = at + search.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}

bool IsFolderEntry(const std::string& name, unsigned attributes) {
  if (attributes & kDirectoryAttribute) return true;
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::string> InstallPathOfEntry(const std::string& name, unsigned attributes) {
  if (IsFolderEntry(name, attributes) || HasControlCharacter(name)) return std::nullopt;
  const std::string path = ReplaceAll(name, "/", "\\");
  if (common::SeparatorPositions(path).empty()) return std::nullopt;
  const bool absolute = path[0] == '\\' || (path.size() > 1 && path[1] == ':');
  if (absolute || HasDotsOnlyPart(path)) return std::nullopt;
  return path;
}

std::optional<std::string> PackageFileName(const std::string& fileName) {
  const std::vector<std::size_t> separators = common::SeparatorPositions(fileName);
  std::string last = separators.empty() ? fileName : fileName.substr(separators.back() + 1);
  if (last.empty() || last == "." || last == ".." || HasControlCharacter(last)) {
    return std::nullopt;
  }
  return last;
}

}  // namespace update
