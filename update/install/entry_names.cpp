#include "update/install/entry_names.h"

#include <string_view>
#include <vector>

#include "common/ansi_text.h"

namespace update {

namespace {

// The parts of a path between its separators.
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::size_t> ends = common::SeparatorPositions(path);
  ends.push_back(path.size());
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Windows allows no control character in a name, and a NUL would end the
// name early: "..\0/x" would reach Windows as "..".
bool HasControlCharacter(const std::string& name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// "|" has the value of the second byte of some double-byte characters, which
// are plain letters.
bool HasCharacterWindowsRefuses(const std::string& part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (common::IsLeadByte(part[i])) {
      ++i;
    } else if (std::string_view(":*?\"<>|").find(part[i]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A lead byte must be followed by a second byte, which is never below 0x40 in
// the double-byte code pages: how Windows reads a broken pair (a ":" or a
// space after a lead byte among them) is not what the rules here see.
bool HasBrokenCharacter(const std::string& path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!common::IsLeadByte(path[i])) continue;
    if (i + 1 == path.size() || static_cast<unsigned char>(path[i + 1]) < 0x40) return true;
    ++i;
  }
  return false;
}

// Windows opens the device whatever the extension ("aux.lua") and whatever
// spaces end the name before it.
bool IsDeviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (common::EqualsIgnoringCase(stem, device)) return true;
  }
  const std::string lower = common::AnsiToLowerCase(stem);
  return lower.size() == 4 &&
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) && lower[3] >= '0' &&
         lower[3] <= '9';
}

// Why Windows cannot hold a file of this path (with "\" between its parts) as
// it is named, inside the folder it is joined to; empty when it can.
std::string WhyWindowsRefuses(const std::string& path) {
  if (HasControlCharacter(path)) return "holds a control character";
  if (HasBrokenCharacter(path)) return "holds a lead byte without its second byte";
  if (path[0] == '\\' || (path.size() > 1 && path[1] == ':')) return "is an absolute path";
  for (const std::string& part : PartsOf(path)) {
    // A part of nothing but dots and spaces is no plain name: Windows drops
    // trailing dots and spaces, so "..", "... " and the like all climb a
    // folder, and "." stays where it is.
    if (!part.empty() && part.find_first_not_of(". ") == std::string::npos) {
      return "has a part of only dots and spaces";
    }
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
      return "has a part ending in a dot or a space";
    }
    if (HasCharacterWindowsRefuses(part)) return "holds a character Windows refuses";
    if (IsDeviceName(part)) return "has a part that is a device name of Windows";
  }
  return {};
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
  const std::vector<std::size_t> separators = common::SeparatorPositions(name);
  return !separators.empty() && separators.back() == name.size() - 1;
}

EntryTarget TargetOfEntry(const std::string& name, unsigned attributes) {
  if (IsFolderEntry(name, attributes)) return {};
  const std::string path = ReplaceAll(name, "/", "\\");
  if (common::SeparatorPositions(path).empty()) return {};
  if (std::string reason = WhyWindowsRefuses(path); !reason.empty()) {
    return {EntryTarget::Kind::kRefused, {}, std::move(reason)};
  }
  return {EntryTarget::Kind::kInstalled, path, {}};
}

std::optional<std::string> InstallPathOfEntry(const std::string& name, unsigned attributes) {
  EntryTarget target = TargetOfEntry(name, attributes);
  if (target.kind != EntryTarget::Kind::kInstalled) return std::nullopt;
  return std::move(target.path);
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
