#include "update/install/install_journal.h"

#include <algorithm>
#include <cstring>

#include "common/ansi_text.h"
#include "update/install/entry_names.h"

namespace update {

namespace {

// Version 2 swaps whole top-level folders. Its header differs from version 1,
// which swapped file by file, so that an older updater refuses (and leaves
// alone) a journal whose lines it would not understand.
constexpr char kHeaderPrefix[] = "Lodestar install journal ";
constexpr char kHeader[] = "Lodestar install journal 2";
constexpr char kFileByFileHeader[] = "Lodestar install journal 1";
constexpr char kSwapLine[] = "swap";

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
  for (const std::string& folder : record.folders) text += "folder " + folder + "\n";
  for (const std::string& file : record.files) text += "file " + file + "\n";
  if (record.swapping) text += std::string(kSwapLine) + "\n";
  return text;
}

std::optional<JournalRecord> ParseJournal(const std::string& text) {
  JournalRecord record;
  std::size_t start = 0;
  bool headerSeen = false;
  std::string last;
  // Only whole lines count; a last line without its end was cut off.
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    last = line;
    if (!headerSeen) {
      if (line != kHeader && line != kFileByFileHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    // A name that could reach outside is left out; a line of no kind of ours
    // means the file is not what a run of ours wrote, and nothing it names
    // can be trusted.
    if (kind == "package") {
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
    } else if (line != kSwapLine) {
      return std::nullopt;
    }
  }
  // Cut off within its header: the run had not begun anything.
  if (!headerSeen) {
    return StartsWith(kHeader, text) || StartsWith(kFileByFileHeader, text) ? std::optional(record)
                                                                            : std::nullopt;
  }
  record.swapping = last == kSwapLine && start == text.size();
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

}  // namespace update
