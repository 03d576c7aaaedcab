#include "update/staged_install.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/paths.h"
#include "update/entry_names.h"
#include "update/folders.h"
#include "update/install_journal_win.h"
#include "update/zip_reader.h"

namespace update {

namespace {

std::string ParentOf(const std::string& relative) {
  const std::vector<std::size_t> separators = common::SeparatorPositions(relative);
  return separators.empty() ? std::string() : relative.substr(0, separators.back());
}

// Our own working folders must never be the target of a package's file.
bool LandsInWorkingFolder(const std::string& relative) {
  const std::vector<std::size_t> separators = common::SeparatorPositions(relative);
  const std::string top = separators.empty() ? relative : relative.substr(0, separators.front());
  return common::EqualsIgnoringCase(top, kStagingFolderName) ||
         common::EqualsIgnoringCase(top, kBackupFolderName);
}

// Resolving the path as Windows will catch what the name rules cannot see,
// such as parts that only become ".." once trailing dots and spaces go.
bool ResolvesBelow(const std::string& path, const std::string& folder) {
  const auto full = FullPathOf(path);
  const auto base = FullPathOf(folder);
  return full && base && full->size() > base->size() && full->compare(0, base->size(), *base) == 0;
}

bool Exists(const std::string& path) { return KindOfPath(path) != PathKind::kNothing; }

bool IsWithin(const std::string& entry, const std::string& topFolder) {
  return entry.size() > topFolder.size() && entry[topFolder.size()] == '\\' &&
         common::EqualsIgnoringCase(entry.substr(0, topFolder.size()), topFolder);
}

// Swapping and putting back work in moves that can each be done again from
// wherever a run ended. A top-level folder of the package moves in whole from
// the staging folder; an installed one it replaces moves into the backup
// folder whole, after the entries the package lacks moved from it into the
// staged folder. Each of these only moves between its few places, and which
// place holds it tells how far the swap came.
class WorkingFolders {
 public:
  explicit WorkingFolders(const std::string& addonsFolder)
      : addons_(addonsFolder),
        staging_(common::JoinPath(addonsFolder + kStagingFolderName, "")),
        backup_(common::JoinPath(addonsFolder + kBackupFolderName, "")) {}

  const std::string& staging() const { return staging_; }

  // Why the folders cannot be ours to work in: a link stands in the place of
  // one (which would take what moves there elsewhere); empty when they can.
  std::string LinkInPlace() const {
    for (const std::string& folder : {staging_, backup_}) {
      if (KindOfPath(folder.substr(0, folder.size() - 1)) == PathKind::kLink) {
        return folder + " is a link";
      }
    }
    return {};
  }

  // Why a journal's record cannot be what a run of ours left here; empty when
  // it can. Each entry of a swap is in one of its few places whatever the
  // moment, and the staging folder stays until the swap has ended.
  std::string WhyNotOurs(const JournalRecord& record) const {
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

  void Remove() const {
    RemoveFolderTree(staging_);
    RemoveFolderTree(backup_);
  }
  void RemoveStaging() const { RemoveFolderTree(staging_); }

  // Moves the entries of the installed folder that the package lacks into
  // the staged folder, the installed folder into the backup folder, and the
  // staged one in.
  bool ReplaceFolder(const std::string& folder, const std::vector<std::string>& keptEntries) {
    for (const std::string& entry : keptEntries) {
      if (IsWithin(entry, folder) && !Move(addons_ + entry, staging_ + entry)) return false;
    }
    if (!EnsureFolder(backup_) || !Move(addons_ + folder, backup_ + folder)) return false;
    return Move(staging_ + folder, addons_ + folder);
  }

  bool AddFolder(const std::string& folder) { return Move(staging_ + folder, addons_ + folder); }

  // Packages hold many files per folder; each folder is made once.
  bool EnsureFolder(const std::string& folder) {
    if (madeFolders_.count(folder) != 0) return true;
    if (MakeDirectoryPath(folder) != 0) return false;
    madeFolders_.insert(folder);
    return true;
  }

  // Puts back every move of a swap from any point of it, the last first;
  // false when an entry cannot go back.
  bool RollBack(const JournalRecord& record) {
    bool whole = true;
    for (auto folder = record.replacedFolders.rbegin(); folder != record.replacedFolders.rend();
         ++folder) {
      if (!PutBackReplacedFolder(*folder, record.keptEntries)) whole = false;
    }
    for (auto folder = record.addedFolders.rbegin(); folder != record.addedFolders.rend();
         ++folder) {
      if (!PutBackAddedFolder(*folder)) whole = false;
    }
    return RollBackFileByFile(record) && whole;
  }

 private:
  bool Move(const std::string& from, const std::string& to) {
    if (MovePath(from, to)) return true;
    common::LogEvent("swap", from, common::Win32ErrorText(LastError()));
    return false;
  }

  bool PutBackAddedFolder(const std::string& folder) {
    // Our own working folders are never a folder of the addon, whatever a
    // journal says.
    if (LandsInWorkingFolder(folder)) return true;
    const std::string placed = addons_ + folder;
    if (!Exists(placed) || Exists(staging_ + folder)) return true;
    return EnsureFolder(staging_) && Move(placed, staging_ + folder);
  }

  // The new folder goes back to the staging folder and the old one home, then
  // the entries it lent to the new one.
  bool PutBackReplacedFolder(const std::string& folder,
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

  // A journal of an earlier version lists the files it swapped one by one:
  // each new copy goes back to the staging folder, then its old one home.
  bool PutBackFile(const std::string& relative) {
    const std::string target = addons_ + relative;
    const std::string staged = staging_ + relative;
    if (!PathIsFile(staged) && PathIsFile(target)) {
      if (!EnsureFolder(staging_ + ParentOf(relative)) || !Move(target, staged)) return false;
    }
    const std::string kept = backup_ + relative;
    return !PathIsFile(kept) || Move(kept, target);
  }

  bool RollBackFileByFile(const JournalRecord& record) {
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

  std::string addons_;
  std::string staging_;
  std::string backup_;
  std::set<std::string> madeFolders_;
};

class Install {
 public:
  Install(const std::string& addonsFolder, InstallJournal& journal)
      : addons_(addonsFolder), journal_(journal), folders_(addonsFolder) {}

  ~Install() {
    // A swap that could not be put back whole keeps everything for the next
    // start to try again; a finished one leaves the replaced copy for the
    // caller to delete once the player can go on.
    if (journal_.record().swapping) return;
    if (installed_) {
      folders_.RemoveStaging();
    } else {
      folders_.Remove();
    }
  }

  InstallResult Extract(const std::string& packagePath, const std::atomic<bool>& cancel) {
    ZipReader zip(packagePath);
    if (!zip.opened()) {
      common::LogEvent("archive", packagePath, "cannot be read whole");
      return InstallResult::kDamaged;
    }
    if (!FitsOnTheDisk(zip, packagePath)) return InstallResult::kDamaged;
    folders_.Remove();
    // A link left there is never removed through: what moves in would go
    // wherever it points.
    if (const std::string link = folders_.LinkInPlace(); !link.empty()) {
      common::LogEvent("swap", link, "an install needs a folder there");
      return InstallResult::kDamaged;
    }
    const std::string& staging = folders_.staging();
    if (MakeDirectoryPath(staging) != 0) return InstallResult::kDamaged;
    int extracted = 0;
    for (int i = 0; i < zip.entryCount(); ++i) {
      if (cancel.load()) return InstallResult::kCancelled;
      const ZipEntryInfo& entry = zip.entry(i);
      const auto relative = InstallPathOfEntry(entry.name, entry.attributes);
      if (!relative || LandsInWorkingFolder(*relative)) continue;
      const std::string target = staging + *relative;
      if (!ResolvesBelow(target, staging)) continue;
      folders_.EnsureFolder(staging + ParentOf(*relative));
      if (const int error = zip.Extract(i, target, &cancel); error != 0) {
        if (cancel.load()) return InstallResult::kCancelled;
        common::LogEvent("extract", entry.name, "zip " + std::to_string(error));
        return InstallResult::kDamaged;
      }
      ++extracted;
    }
    // A package that installs nothing cannot be the addon it claims to be.
    if (extracted == 0) common::LogEvent("archive", packagePath, "no file inside a folder");
    return extracted > 0 ? InstallResult::kInstalled : InstallResult::kDamaged;
  }

  InstallResult ReplaceInstalledFiles() {
    JournalRecord record = journal_.record();
    if (!PlanSwap(record)) return InstallResult::kDamaged;
    record.swapping = true;
    if (!journal_.Write(record)) return InstallResult::kDamaged;

    bool swapped = true;
    for (const std::string& folder : record.addedFolders) {
      if (swapped) swapped = folders_.AddFolder(folder);
    }
    for (const std::string& folder : record.replacedFolders) {
      if (swapped) swapped = folders_.ReplaceFolder(folder, record.keptEntries);
    }
    if (!swapped && !folders_.RollBack(record)) {
      common::LogEvent("rollback", addons_, "kept for the next start");
      return InstallResult::kDamaged;
    }
    record.addedFolders.clear();
    record.replacedFolders.clear();
    record.keptEntries.clear();
    record.swapping = false;
    journal_.Write(record);
    installed_ = swapped;
    return swapped ? InstallResult::kInstalled : InstallResult::kDamaged;
  }

 private:
  bool FitsOnTheDisk(const ZipReader& zip, const std::string& packagePath) const {
    std::uint64_t unpacked = 0;
    for (int i = 0; i < zip.entryCount(); ++i) {
      // Each entry is at most 16 EiB: no sum of a 65535-entry directory wraps.
      unpacked += std::min<std::uint64_t>(zip.entry(i).size, kLargestUnpackedPackage + 1);
    }
    const std::optional<std::uint64_t> free = FreeBytesAt(addons_);
    if (unpacked <= kLargestUnpackedPackage && (!free || unpacked <= *free)) return true;
    common::LogEvent("archive", packagePath,
                     "would unpack to " + std::to_string(unpacked) + " bytes, more than " +
                         (unpacked > kLargestUnpackedPackage
                              ? "a package may (" + std::to_string(kLargestUnpackedPackage) + ")"
                              : "the disk has free (" + std::to_string(*free) + ")"));
    return false;
  }

  // Which top-level folders move in whole, which installed ones they replace,
  // and which installed entries the package lacks; false, with nothing moved,
  // when the two trees do not fit together.
  bool PlanSwap(JournalRecord& record) const {
    std::optional<std::vector<FolderEntry>> listed = ListFolder(folders_.staging());
    if (!listed) return CannotList(folders_.staging());
    std::vector<FolderEntry>& staged = *listed;
    // A fixed order makes a failed replacement repeat the same way each time.
    std::sort(staged.begin(), staged.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& folder : staged) {
      if (folder.kind != PathKind::kFolder) continue;
      switch (KindOfPath(addons_ + folder.name)) {
        case PathKind::kNothing:
          record.addedFolders.push_back(folder.name);
          break;
        case PathKind::kFolder:
          record.replacedFolders.push_back(folder.name);
          if (!ListKeptEntries(folder.name, record.keptEntries)) return false;
          break;
        default:
          common::LogEvent("swap", addons_ + folder.name, "no folder stands where one goes");
          return false;
      }
    }
    return true;
  }

  // The entries below the installed folder `relative` that the staged copy
  // lacks; a folder the package lacks is kept whole.
  bool ListKeptEntries(const std::string& relative, std::vector<std::string>& kept) const {
    const std::optional<std::vector<FolderEntry>> installed = ListFolder(addons_ + relative);
    // Files the player keeps there that went unlisted would go with the
    // replaced copy.
    if (!installed) return CannotList(addons_ + relative);
    for (const FolderEntry& entry : *installed) {
      const std::string path = relative + "\\" + entry.name;
      const PathKind staged = KindOfPath(folders_.staging() + path);
      if (staged == PathKind::kNothing) {
        kept.push_back(path);
      } else if (staged == PathKind::kFile && entry.kind == PathKind::kFile) {
        continue;
      } else if (staged == PathKind::kFolder && entry.kind == PathKind::kFolder) {
        if (!ListKeptEntries(path, kept)) return false;
      } else {
        // A folder or a link where the package has a file, or the other way
        // round: what the package means there cannot be told.
        common::LogEvent("swap", addons_ + path, "the package has another kind of entry here");
        return false;
      }
    }
    return true;
  }

  static bool CannotList(const std::string& folder) {
    common::LogEvent("swap", folder, "cannot be listed: " + common::Win32ErrorText(LastError()));
    return false;
  }

  std::string addons_;
  InstallJournal& journal_;
  WorkingFolders folders_;
  bool installed_ = false;
};

}  // namespace

InstallResult InstallPackage(const std::string& packagePath, const std::string& addonsFolder,
                             InstallJournal& journal, const std::atomic<bool>& cancel,
                             const std::function<bool()>& approvePackage) {
  const bool approved = !approvePackage || approvePackage();
  if (cancel.load()) return InstallResult::kCancelled;
  if (!approved) return InstallResult::kDamaged;
  Install install(addonsFolder, journal);
  const InstallResult extracted = install.Extract(packagePath, cancel);
  if (extracted != InstallResult::kInstalled) return extracted;
  // Nothing reads the package again; gone now, it is not among what the
  // journal's flush before the first move writes out to disk.
  common::ForceDeleteFile(packagePath);
  if (cancel.load()) return InstallResult::kCancelled;
  return install.ReplaceInstalledFiles();
}

// What a run left: the old files back in place if it was swapping, the
// package, the replaced copy and the working folders gone, the journal emptied.
bool FinishInterruptedRun(InstallJournal& journal, const std::string& addonsFolder) {
  const JournalRecord& record = journal.record();
  WorkingFolders folders(addonsFolder);
  if (const std::string notOurs = folders.WhyNotOurs(record); !notOurs.empty()) {
    common::LogEvent("recovery", addonsFolder + kJournalFileName,
                     "not left by a run of ours (" + notOurs + "): nothing touched");
    return false;
  }
  if (record.swapping && !folders.RollBack(record)) return false;
  if (!record.package.empty()) common::ForceDeleteFile(addonsFolder + record.package);
  folders.Remove();
  return journal.Write(JournalRecord{});
}

bool HasInstallJournal(const std::string& addonsFolder) {
  return PathIsFile(addonsFolder + kJournalFileName);
}

RecoveryResult RecoverInterruptedInstall(const std::string& addonsFolder) {
  if (!HasInstallJournal(addonsFolder)) return RecoveryResult::kNothingToDo;
  InstallJournal journal;
  switch (journal.Open(addonsFolder, false)) {
    case InstallJournal::OpenResult::kOpened:
      break;
    case InstallJournal::OpenResult::kBusy:
      return RecoveryResult::kBusy;
    case InstallJournal::OpenResult::kFailed:
      common::LogEvent("recovery", addonsFolder + kJournalFileName, "cannot be read");
      return RecoveryResult::kFailed;
  }
  const JournalRecord found = journal.record();
  if (const std::string notOurs = WorkingFolders(addonsFolder).WhyNotOurs(found);
      !notOurs.empty()) {
    const bool setAside = journal.SetAside();
    common::LogEvent("recovery", addonsFolder + kJournalFileName,
                     "not left by a run of ours (" + notOurs +
                         "): " + (setAside ? "set aside, nothing touched" : "cannot be set aside"));
    return setAside ? RecoveryResult::kSetAside : RecoveryResult::kFailed;
  }
  if (!FinishInterruptedRun(journal, addonsFolder)) return RecoveryResult::kFailed;
  const std::size_t moved = found.addedFolders.size() + found.replacedFolders.size() +
                            found.keptEntries.size() + found.files.size();
  common::LogEvent("recovery", addonsFolder,
                   found.swapping
                       ? "put back " + std::to_string(moved) + " entries of an interrupted swap"
                       : "removed what an interrupted run left");
  return RecoveryResult::kRecovered;
}

}  // namespace update
