// No entry name maps outside the target folder; package names are one plain
// name; ReplaceAll makes exactly one replacement per occurrence; a journal
// reads back as it was written, and a newer updater's never reads as ours.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/native/code_page_936.h"
#include "update/install/entry_names.h"
#include "update/install/install_journal.h"

using namespace update;

namespace {

// A refused name passes; the rules below bind only a path that InstallPathOfEntry returns.
void CheckInstallPath(const std::string& name, unsigned attributes) {
  const auto path = InstallPathOfEntry(name, attributes);
  if (!path) return;
  const std::vector<std::size_t> separators = SeparatorsAtCharacterStarts(*path);
  // An accepted path holds at least one separator, but neither starts with one nor carries a drive
  // such as "C:". A "/" byte fails even as the second byte of a character.
  if (path->empty() || separators.empty() || (*path)[0] == '\\' ||
      (path->size() > 1 && (*path)[1] == ':') || path->find('/') != std::string::npos) {
    std::abort();
  }
  for (const char c : *path) {
    // Where char is signed, bytes from 0x80 are negative and would count as control characters
    // without the cast.
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  // Resolved below a folder, the name stays inside it.
  std::string portable = *path;
  // Linux does not treat "\" as a separator, so the ".." folding below needs "/". A "\" that is a
  // character's second byte stays part of its name.
  for (const std::size_t at : separators) portable[at] = '/';
  const std::filesystem::path base("/addons");
  const std::filesystem::path joined = (base / portable).lexically_normal();
  const std::string resolved = joined.string();
  // A path "a/../../x" would fold to "/x" and fail the prefix test. The prefix has 8 characters,
  // so a longer result names something below the folder.
  if (resolved.rfind("/addons/", 0) != 0 || resolved.size() <= 8) std::abort();
}

void CheckPackageName(const std::string& name) {
  const auto package = PackageFileName(name);
  if (!package) return;
  // A NUL would cut the name short in calls that take a C string.
  if (package->empty() || *package == "." || *package == ".." ||
      !SeparatorsAtCharacterStarts(*package).empty() || package->find('\0') != std::string::npos) {
    std::abort();
  }
}

void CheckReplaceAll(const std::string& text, const std::string& search,
                     const std::string& replacement) {
  const std::string result = ReplaceAll(text, search, replacement);
  // An empty search has to leave here: find would return the same position again and the loop
  // below would not end.
  if (search.empty()) {
    if (result != text) std::abort();
    return;
  }
  std::size_t count = 0;
  // Goes on after the whole match, so occurrences do not overlap: "aa" occurs once in "aaa".
  for (std::size_t at = text.find(search); at != std::string::npos;
       at = text.find(search, at + search.size())) {
    ++count;
  }
  // Only the length is compared. Replacing "a" by "bb" in "aba" gives 3 - 2 + 4 = 5.
  if (result.size() != text.size() - count * search.size() + count * replacement.size()) {
    std::abort();
  }
}

void CheckJournal(const std::string& text) {
  const auto record = ParseJournal(text);
  // A newer updater's journal is never read as one of ours.
  if (IsNewerJournalFormat(text) && record) std::abort();
  if (!record) return;
  for (const std::string& file : record->files) {
    if (InstallPathOfEntry(file, 0) != file) std::abort();
  }
  for (const std::string& entry : record->keptEntries) {
    if (InstallPathOfEntry(entry, 0) != entry) std::abort();
  }
  for (const InstalledFile& file : record->installedFiles) {
    if (InstallPathOfEntry(file.path, 0) != file.path) std::abort();
  }
  if (record->swapping && record->installed) std::abort();
  for (const auto* folders : {&record->addedFolders, &record->replacedFolders}) {
    for (const std::string& folder : *folders) {
      if (!SeparatorsAtCharacterStarts(folder).empty() ||
          InstallPathOfEntry(folder + "\\x", 0) != folder + "\\x") {
        std::abort();
      }
    }
  }
  const auto again = ParseJournal(FormatJournal(*record));
  if (!again || again->package != record->package || again->files != record->files ||
      again->folders != record->folders || again->addedFolders != record->addedFolders ||
      again->replacedFolders != record->replacedFolders ||
      again->keptEntries != record->keptEntries || again->swapping != record->swapping ||
      again->newFolderIds != record->newFolderIds || again->oldFolderIds != record->oldFolderIds ||
      again->installedFiles != record->installedFiles || again->stagedAt != record->stagedAt ||
      again->installed != record->installed) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const unsigned attributes = input.ConsumeIntegral<std::uint8_t>();
  const std::string a = input.ConsumeRandomLengthString(512);
  const std::string b = input.ConsumeRandomLengthString(8);
  const std::string c = input.ConsumeRandomLengthString(8);
  // Takes all the bytes left, so it has to be read last.
  const std::string rest = input.ConsumeRemainingBytesAsString();
  CheckInstallPath(a, attributes);
  CheckInstallPath(rest, attributes);
  CheckPackageName(a);
  CheckReplaceAll(rest, b, c);
  CheckJournal(rest);
  return 0;
}
