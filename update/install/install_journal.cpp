#include "update/install/install_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/ansi_text.h"
#include "update/install/entry_names.h"

namespace update {

namespace {

// Version 2 swaps whole top-level folders. Its header differs from version 1,
// which swapped file by file, so that an older updater refuses (and leaves
// alone) a journal whose lines it would not understand. The folders'
// identities and the installed files came later under the same header: an
// updater that skips their lines does what it always did.
constexpr char kHeaderPrefix[] = "Lodestar install journal ";
constexpr char kHeader[] = "Lodestar install journal 2";
constexpr char kFileByFileHeader[] = "Lodestar install journal 1";
constexpr char kSwapLine[] = "swap";
constexpr char kInstalledLine[] = "installed";

std::string Hex(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

// A whole number in the given base and nothing else; none when it does not
// fit in 64 bits.
std::optional<std::uint64_t> NumberOf(const std::string& text, unsigned base) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = base;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= base || value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// The first word of text and the rest after one space.
std::pair<std::string, std::string> FirstWord(const std::string& text) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return {text, ""};
  return {text.substr(0, space), text.substr(space + 1)};
}

std::string IdentityText(const PathIdentity& identity) {
  return Hex(identity.volume, 8) + "-" + Hex(identity.index, 16);
}

std::optional<PathIdentity> IdentityFrom(const std::string& text) {
  if (text.size() != 25 || text[8] != '-') return std::nullopt;
  const auto volume = NumberOf(text.substr(0, 8), 16);
  const auto index = NumberOf(text.substr(9), 16);
  if (!volume || !index) return std::nullopt;
  return PathIdentity{static_cast<std::uint32_t>(*volume), *index};
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// A name the journal may hold: one that an archive entry could install as.
bool IsInstallPath(const std::string& relative) {
  const auto installed = InstallPathOfEntry(relative, 0);
  return installed && *installed == relative;
}

bool IsFolderPath(const std::string& relative) { return IsInstallPath(relative + "\\x"); }

bool IsTopLevelFolder(const std::string& name) {
  return common::SeparatorPositions(name).empty() && IsFolderPath(name);
}

}  // namespace

std::string FormatJournal(const JournalRecord& record) {
  std::string text = std::string(kHeader) + "\n";
  if (!record.package.empty()) text += "package " + record.package + "\n";
  for (const std::string& folder : record.addedFolders) text += "add-folder " + folder + "\n";
  for (const std::string& folder : record.replacedFolders) {
    text += "replace-folder " + folder + "\n";
  }
  for (const std::string& entry : record.keptEntries) text += "keep " + entry + "\n";
  for (const auto& [folder, identity] : record.newFolderIds) {
    text += "new-id " + IdentityText(identity) + " " + folder + "\n";
  }
  for (const auto& [folder, identity] : record.oldFolderIds) {
    text += "old-id " + IdentityText(identity) + " " + folder + "\n";
  }
  if (record.stagedAt != 0) text += "staged-at " + std::to_string(record.stagedAt) + "\n";
  for (const InstalledFile& file : record.installedFiles) {
    text += "installed-file " + Hex(file.crc, 8) + " " + std::to_string(file.size) + " " +
            file.path + "\n";
  }
  for (const std::string& folder : record.folders) text += "folder " + folder + "\n";
  for (const std::string& file : record.files) text += "file " + file + "\n";
  if (record.swapping || record.installed) text += std::string(kSwapLine) + "\n";
  if (record.installed) text += std::string(kInstalledLine) + "\n";
  return text;
}

std::optional<JournalRecord> ParseJournal(const std::string& text) {
  JournalRecord record;
  std::size_t start = 0;
  bool headerSeen = false;
  std::string last;
  std::string beforeLast;
  // Only whole lines count; a last line without its end was cut off.
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    beforeLast = std::move(last);
    last = line;
    if (!headerSeen) {
      if (line != kHeader && line != kFileByFileHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    const auto [kind, value] = FirstWord(line);
    // A name that could reach outside is left out; a line of no kind of ours
    // means the file is not what a run of ours wrote, and nothing it names
    // can be trusted.
    if (kind == "new-id" || kind == "old-id") {
      const auto [identity, folder] = FirstWord(value);
      const auto read = IdentityFrom(identity);
      if (read && IsTopLevelFolder(folder)) {
        (kind == "new-id" ? record.newFolderIds : record.oldFolderIds)[folder] = *read;
      }
    } else if (kind == "staged-at") {
      record.stagedAt = NumberOf(value, 10).value_or(0);
    } else if (kind == "installed-file") {
      const auto [crc, rest] = FirstWord(value);
      const auto [size, path] = FirstWord(rest);
      const auto readCrc = crc.size() == 8 ? NumberOf(crc, 16) : std::nullopt;
      const auto readSize = NumberOf(size, 10);
      if (readCrc && readSize && IsInstallPath(path)) {
        record.installedFiles.push_back({path, *readSize, static_cast<std::uint32_t>(*readCrc)});
      }
    } else if (kind == "package") {
      if (PackageFileName(value) == value) record.package = value;
    } else if (kind == "add-folder") {
      if (IsTopLevelFolder(value)) record.addedFolders.push_back(value);
    } else if (kind == "replace-folder") {
      if (IsTopLevelFolder(value)) record.replacedFolders.push_back(value);
    } else if (kind == "keep") {
      if (IsInstallPath(value)) record.keptEntries.push_back(value);
    } else if (kind == "folder") {
      if (IsFolderPath(value)) record.folders.push_back(value);
    } else if (kind == "file") {
      if (IsInstallPath(value)) record.files.push_back(value);
    } else if (line != kSwapLine && line != kInstalledLine) {
      return std::nullopt;
    }
  }
  // Cut off within its header: the run had not begun anything.
  if (!headerSeen) {
    return StartsWith(kHeader, text) || StartsWith(kFileByFileHeader, text) ? std::optional(record)
                                                                            : std::nullopt;
  }
  // The last whole line tells how far the run came: an "installed" appended
  // and cut off leaves the "swap" before it.
  record.swapping = last == kSwapLine;
  record.installed = last == kInstalledLine && beforeLast == kSwapLine;
  return record;
}

bool IsNewerJournalFormat(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // Whatever a newer format's line ends are, its header is left alone.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!StartsWith(line, kHeaderPrefix)) return false;
  std::string number = line.substr(std::strlen(kHeaderPrefix));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  // Compared as digits, so that no number is too long to compare.
  number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
  const std::string ours = kHeader + std::strlen(kHeaderPrefix);
  return number.size() != ours.size() ? number.size() > ours.size() : number > ours;
}

bool EndSaysInstalled(const std::string& end) {
  const std::size_t lineEnd = end.rfind('\n');
  if (lineEnd == std::string::npos || lineEnd == 0) return false;
  const std::size_t lineStart = end.rfind('\n', lineEnd - 1);
  return lineStart != std::string::npos &&
         end.compare(lineStart + 1, lineEnd - lineStart - 1, kInstalledLine) == 0;
}

}  // namespace update
