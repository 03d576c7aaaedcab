#include "update/install/working_folders.h"

#include <algorithm>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "common/paths.h"
#include "update/install/folders.h"

namespace update {

namespace {

bool Exists(const std::string& path) { return KindOfPath(path) != PathKind::kNothing; }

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
  if (!record.swapping) return {};
  if (KindOfPath(staging_.substr(0, staging_.size() - 1)) != PathKind::kFolder) {
    return "no staging folder";
  }
  for (const std::string& folder : record.addedFolders) {
    if (!Exists(staging_ + folder) && !Exists(addons_ + folder)) {
      return "the added folder " + folder + " is nowhere";
    }
  }
  for (const std::string& folder : record.replacedFolders) {
    if (!Exists(staging_ + folder) && !Exists(backup_ + folder)) {
      return "the replaced folder " + folder + " is in no working folder";
    }
  }
  for (const std::string& entry : record.keptEntries) {
    if (std::none_of(record.replacedFolders.begin(), record.replacedFolders.end(),
                     [&](const std::string& folder) { return IsWithin(entry, folder); })) {
      return "the kept entry " + entry + " is in no replaced folder";
    }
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
