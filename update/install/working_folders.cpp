#include "update/install/working_folders.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "common/paths.h"
#include "update/install/folders.h"

namespace update {

namespace {

bool Exists(const std::string& path) { return KindOfPath(path) != PathKind::kNothing; }

// True when what stands at path is one of the identities given.
bool IsOneOf(const std::string& path, std::initializer_list<PathIdentity> identities) {
  const std::optional<PathIdentity> found = IdentityOf(path);
  return found && std::find(identities.begin(), identities.end(), *found) != identities.end();
}

bool NothingOrOneOf(const std::string& path, std::initializer_list<PathIdentity> identities) {
  return !Exists(path) || IsOneOf(path, identities);
}

std::optional<PathIdentity> Recorded(const std::map<std::string, PathIdentity>& identities,
                                     const std::string& folder) {
  const auto found = identities.find(folder);
  if (found == identities.end()) return std::nullopt;
  return found->second;
}

bool IsWithin(const std::string& entry, const std::string& topFolder) {
  return entry.size() > topFolder.size() && entry[topFolder.size()] == '\\' &&
         common::EqualsIgnoringCase(entry.substr(0, topFolder.size()), topFolder);
}

}  // namespace

std::string ParentOf(const std::string& relative) {
  const std::vector<std::size_t> separators = common::SeparatorPositions(relative);
  return separators.empty() ? std::string() : relative.substr(0, separators.back());
}

bool LandsInWorkingFolder(const std::string& relative) {
  const std::vector<std::size_t> separators = common::SeparatorPositions(relative);
  const std::string top = separators.empty() ? relative : relative.substr(0, separators.front());
  return common::EqualsIgnoringCase(top, kStagingFolderName) ||
         common::EqualsIgnoringCase(top, kBackupFolderName);
}

WorkingFolders::WorkingFolders(const std::string& addonsFolder)
    : addons_(addonsFolder),
      staging_(common::JoinPath(addonsFolder + kStagingFolderName, "")),
      backup_(common::JoinPath(addonsFolder + kBackupFolderName, "")) {}

std::string WorkingFolders::LinkInPlace() const {
  for (const std::string& folder : {staging_, backup_}) {
    if (KindOfPath(folder.substr(0, folder.size() - 1)) == PathKind::kLink) {
      return folder + " is a link";
    }
  }
  return {};
}

std::string WorkingFolders::WhyNotOurs(const JournalRecord& record) const {
  if (const std::string link = LinkInPlace(); !link.empty()) return link;
  if (!record.swapping && !record.installed) return {};
  // Once the swap is done the staging folder goes; the replaced copy stays.
  if (record.swapping && KindOfPath(staging_.substr(0, staging_.size() - 1)) != PathKind::kFolder) {
    return "no staging folder";
  }
  for (const std::string& folder : record.addedFolders) {
    if (const std::string why = WhyNotTheAddedFolder(record, folder); !why.empty()) return why;
  }
  for (const std::string& folder : record.replacedFolders) {
    if (const std::string why = WhyNotTheReplacedFolder(record, folder); !why.empty()) return why;
  }
  for (const std::string& entry : record.keptEntries) {
    if (std::none_of(record.replacedFolders.begin(), record.replacedFolders.end(),
                     [&](const std::string& folder) { return IsWithin(entry, folder); })) {
      return "the kept entry " + entry + " is in no replaced folder";
    }
  }
  return {};
}

std::string WorkingFolders::WhyNotTheAddedFolder(const JournalRecord& record,
                                                 const std::string& folder) const {
  const std::string placed = addons_ + folder;
  const std::string staged = staging_ + folder;
  const std::optional<PathIdentity> created = Recorded(record.newFolderIds, folder);
  if (!created) {
    if (!Exists(staged) && !Exists(placed)) return "the added folder " + folder + " is nowhere";
    return {};
  }
  if (!NothingOrOneOf(placed, {*created})) return placed + " is not the folder the run moved in";
  if (!IsOneOf(placed, {*created}) && !IsOneOf(staged, {*created})) {
    return "the added folder " + folder + " is nowhere";
  }
  return {};
}

std::string WorkingFolders::WhyNotTheReplacedFolder(const JournalRecord& record,
                                                    const std::string& folder) const {
  const std::string placed = addons_ + folder;
  const std::string staged = staging_ + folder;
  const std::string kept = backup_ + folder;
  const std::optional<PathIdentity> created = Recorded(record.newFolderIds, folder);
  const std::optional<PathIdentity> replaced = Recorded(record.oldFolderIds, folder);
  if (!created || !replaced) {
    if (!Exists(staged) && !Exists(kept)) {
      return "the replaced folder " + folder + " is in no working folder";
    }
    return {};
  }
  if (!NothingOrOneOf(placed, {*created, *replaced})) {
    return placed + " is neither copy the run moved";
  }
  if (!NothingOrOneOf(staged, {*created}) || !NothingOrOneOf(kept, {*replaced})) {
    return "a working folder holds another " + folder;
  }
  if (!IsOneOf(placed, {*created}) && !IsOneOf(staged, {*created})) {
    return "the package's copy of " + folder + " is nowhere";
  }
  if (!IsOneOf(placed, {*replaced}) && !IsOneOf(kept, {*replaced})) {
    return "the replaced copy of " + folder + " is nowhere";
  }
  return {};
}

void WorkingFolders::Remove() const {
  RemoveFolderTree(staging_);
  RemoveFolderTree(backup_);
}

bool WorkingFolders::ReplaceFolder(const std::string& folder,
                                   const std::vector<std::string>& keptEntries) {
  for (const std::string& entry : keptEntries) {
    if (IsWithin(entry, folder) && !Move(addons_ + entry, staging_ + entry)) return false;
  }
  if (!EnsureFolder(backup_) || !Move(addons_ + folder, backup_ + folder)) return false;
  return Move(staging_ + folder, addons_ + folder);
}

bool WorkingFolders::EnsureFolder(const std::string& folder) {
  if (madeFolders_.count(folder) != 0) return true;
  if (MakeDirectoryPath(folder) != 0) return false;
  madeFolders_.insert(folder);
  return true;
}

bool WorkingFolders::RollBack(const JournalRecord& record) {
  bool whole = true;
  for (auto folder = record.replacedFolders.rbegin(); folder != record.replacedFolders.rend();
       ++folder) {
    if (!PutBackReplacedFolder(*folder, record.keptEntries)) whole = false;
  }
  for (auto folder = record.addedFolders.rbegin(); folder != record.addedFolders.rend(); ++folder) {
    if (!PutBackAddedFolder(*folder)) whole = false;
  }
  return RollBackFileByFile(record) && whole;
}

bool WorkingFolders::Move(const std::string& from, const std::string& to) {
  if (MovePath(from, to)) return true;
  common::LogEvent("swap", from, common::Win32ErrorText(LastError()));
  return false;
}

bool WorkingFolders::PutBackAddedFolder(const std::string& folder) {
  // Our own working folders are never a folder of the addon, whatever a
  // journal says.
  if (LandsInWorkingFolder(folder)) return true;
  const std::string placed = addons_ + folder;
  if (!Exists(placed) || Exists(staging_ + folder)) return true;
  return EnsureFolder(staging_) && Move(placed, staging_ + folder);
}

bool WorkingFolders::PutBackReplacedFolder(const std::string& folder,
                                           const std::vector<std::string>& keptEntries) {
  // Our own working folders are never a folder of the addon, whatever a
  // journal says.
  if (LandsInWorkingFolder(folder)) return true;
  const std::string placed = addons_ + folder;
  if (Exists(backup_ + folder)) {
    if (Exists(placed) && !(EnsureFolder(staging_) && Move(placed, staging_ + folder))) {
      return false;
    }
    if (!Move(backup_ + folder, placed)) return false;
  }
  bool whole = true;
  for (auto entry = keptEntries.rbegin(); entry != keptEntries.rend(); ++entry) {
    if (!IsWithin(*entry, folder)) continue;
    if (Exists(staging_ + *entry) && !Exists(addons_ + *entry) &&
        !Move(staging_ + *entry, addons_ + *entry)) {
      whole = false;
    }
  }
  return whole;
}

bool WorkingFolders::PutBackFile(const std::string& relative) {
  const std::string target = addons_ + relative;
  const std::string staged = staging_ + relative;
  if (!PathIsFile(staged) && PathIsFile(target)) {
    if (!EnsureFolder(staging_ + ParentOf(relative)) || !Move(target, staged)) return false;
  }
  const std::string kept = backup_ + relative;
  return !PathIsFile(kept) || Move(kept, target);
}

bool WorkingFolders::RollBackFileByFile(const JournalRecord& record) {
  bool whole = true;
  for (auto file = record.files.rbegin(); file != record.files.rend(); ++file) {
    if (!PutBackFile(*file)) whole = false;
  }
  if (!whole) return false;
  for (auto folder = record.folders.rbegin(); folder != record.folders.rend(); ++folder) {
    RemoveEmptyFolder(addons_ + *folder);
  }
  return true;
}

}  // namespace update
