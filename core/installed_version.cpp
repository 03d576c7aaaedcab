/*
 * Reads the addon's .toc afresh on each call and takes the version from its first matching line; a
 * missing file yields no lines and so ends as "0" too.
 */
#include "core/installed_version.h"

#include <share.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "common/paths.h"
#include "common/unique_handle.h"
#include "core/game_files.h"

namespace core {

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  // Text mode turns CR LF into LF; the game may hold the file open meanwhile.
  UniqueCFile file(_fsopen(path.c_str(), "r", _SH_DENYNO));
  if (!file) return lines;
  for (;;) {
    std::string line;
    // An int, so that EOF stays distinct from a 0xFF byte.
    int c;
    while ((c = std::getc(file.get())) != EOF && c != '\n') {
      if (line.size() == kMaxLineBytes) return lines;
      line.push_back(static_cast<char>(c));
    }
    // Cut only after the length check, so bytes behind a NUL still count towards the limit.
    line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
    lines.push_back(std::move(line));
    if (c == EOF) return lines;
  }
}

std::string GetInstalledVersion(const std::string& gameDirectory) {
  static const std::regex versionLine("## Version: (.*)", std::regex::ECMAScript);
  for (const std::string& line : ReadLines(common::JoinPath(gameDirectory, kAddonToc))) {
    std::smatch match;
    // A search, not a whole-line match: "x## Version: 1.2" also gives "1.2".
    if (std::regex_search(line, match, versionLine)) return match[1].str();
  }
  return kNotInstalledVersion;
}

}  // namespace core
