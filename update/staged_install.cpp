#include "update/staged_install.h"

#include <algorithm>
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
  const std::size_t separator = relative.rfind('\\');
  return separator == std::string::npos ? std::string() : relative.substr(0, separator);
}

// Our own working folders must never be the target of a package's file.
bool LandsInWorkingFolder(const std::string& relative) {
  const std::string top = relative.substr(0, relative.find('\\'));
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

// The folders on the way to relativeFolder (below base) that do not exist
// yet, outermost first.
std::vector<std::string> MissingFolders(const std::string& base,
                                        const std::string& relativeFolder) {
  std::vector<std::string> missing;
  for (std::size_t i = 1; i <= relativeFolder.size(); ++i) {
    if (i < relativeFolder.size() && relativeFolder[i] != '\\') continue;
    const std::string prefix = relativeFolder.substr(0, i);
    if (!missing.empty() || !DirectoryExists(base + prefix)) missing.push_back(prefix);
  }
  return missing;
}

// Swapping and putting back work file by file, so that each can be done
// again from wherever a run ended: a file is in one of the staging folder,
// its place, or (for the old copy) the backup folder, and only moves between
// them.
class WorkingFolders {
 public:
  explicit WorkingFolders(const std::string& addonsFolder)
      : addons_(addonsFolder),
        staging_(common::JoinPath(addonsFolder + kStagingFolderName, "")),
        backup_(common::JoinPath(addonsFolder + kBackupFolderName, "")) {}

  const std::string& staging() const { return staging_; }

  void Remove() const {
    RemoveFolderTree(staging_);
    RemoveFolderTree(backup_);
  }

  // Moves the old copy aside, then the new one in.
  bool SwapIn(const std::string& relative) {
    const std::string target = addons_ + relative;
    if (PathIsFile(target)) {
      EnsureFolder(backup_ + ParentOf(relative));
      if (!MovePath(target, backup_ + relative)) return false;
    }
    return MovePath(staging_ + relative, target);
  }

  // The reverse of SwapIn, from any point of it: the new copy goes back to
  // the staging folder, then the old one home.
  bool PutBack(const std::string& relative) {
    const std::string target = addons_ + relative;
    const std::string staged = staging_ + relative;
    if (!PathIsFile(staged) && PathIsFile(target)) {
      EnsureFolder(staging_ + ParentOf(relative));
      if (!MovePath(target, staged)) {
        common::LogEvent("put back", target, common::Win32ErrorText(LastError()));
        return false;
      }
    }
    const std::string kept = backup_ + relative;
    if (!PathIsFile(kept) || MovePath(kept, target)) return true;
    common::LogEvent("put back", kept, common::Win32ErrorText(LastError()));
    return false;
  }

  // Puts back every file of a swap, newest first, and removes the folders it
  // created; false when a file cannot go back.
  bool RollBack(const JournalRecord& record) {
    bool whole = true;
    for (auto file = record.files.rbegin(); file != record.files.rend(); ++file) {
      if (!PutBack(*file)) whole = false;
    }
    if (!whole) return false;
    for (auto folder = record.folders.rbegin(); folder != record.folders.rend(); ++folder) {
      RemoveEmptyFolder(addons_ + *folder);
    }
    return true;
  }

  // Packages hold many files per folder; each folder is made once.
  bool EnsureFolder(const std::string& folder) {
    if (madeFolders_.count(folder) != 0) return true;
    if (MakeDirectoryPath(folder) != 0) return false;
    madeFolders_.insert(folder);
    return true;
  }

 private:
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
    // start to try again.
    if (!journal_.record().swapping) folders_.Remove();
  }

  InstallResult Extract(const std::string& packagePath, const std::atomic<bool>& cancel) {
    ZipReader zip(packagePath);
    if (!zip.opened()) {
      common::LogEvent("archive", packagePath, "cannot be read whole");
      return InstallResult::kDamaged;
    }
    folders_.Remove();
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
    // A fixed order makes a failed replacement repeat the same way each time.
    record.files = ListFilesBelow(folders_.staging());
    std::sort(record.files.begin(), record.files.end());
    std::set<std::string> listed;
    for (const std::string& relative : record.files) {
      if (DirectoryExists(addons_ + relative)) {
        common::LogEvent("swap", addons_ + relative, "a folder stands where a file goes");
        return InstallResult::kDamaged;
      }
      for (const std::string& folder : MissingFolders(addons_, ParentOf(relative))) {
        if (listed.insert(folder).second) record.folders.push_back(folder);
      }
    }
    record.swapping = true;
    if (!journal_.Write(record)) return InstallResult::kDamaged;

    bool swapped = true;
    for (const std::string& folder : record.folders) {
      if (MakeDirectoryPath(addons_ + folder) != 0) swapped = false;
    }
    for (std::size_t i = 0; swapped && i < record.files.size(); ++i) {
      swapped = folders_.SwapIn(record.files[i]);
      if (!swapped)
        common::LogEvent("swap", addons_ + record.files[i], common::Win32ErrorText(LastError()));
    }
    if (!swapped && !folders_.RollBack(record)) {
      common::LogEvent("rollback", addons_, "kept for the next start");
      return InstallResult::kDamaged;
    }
    record.files.clear();
    record.folders.clear();
    record.swapping = false;
    journal_.Write(record);
    return swapped ? InstallResult::kInstalled : InstallResult::kDamaged;
  }

 private:
  std::string addons_;
  InstallJournal& journal_;
  WorkingFolders folders_;
};

}  // namespace

InstallResult InstallPackage(const std::string& packagePath, const std::string& addonsFolder,
                             InstallJournal& journal, const std::atomic<bool>& cancel) {
  Install install(addonsFolder, journal);
  const InstallResult extracted = install.Extract(packagePath, cancel);
  if (extracted != InstallResult::kInstalled) return extracted;
  return install.ReplaceInstalledFiles();
}

// What a run ended by force left: the old files back in place if it was
// swapping, the package and working folders gone, the journal emptied.
bool FinishInterruptedRun(InstallJournal& journal, const std::string& addonsFolder) {
  const JournalRecord& record = journal.record();
  WorkingFolders folders(addonsFolder);
  if (record.swapping && !folders.RollBack(record)) return false;
  if (!record.package.empty()) common::ForceDeleteFile(addonsFolder + record.package);
  folders.Remove();
  return journal.Write(JournalRecord{});
}

RecoveryResult RecoverInterruptedInstall(const std::string& addonsFolder) {
  if (!PathIsFile(addonsFolder + kJournalFileName)) return RecoveryResult::kNothingToDo;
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
  const bool swapping = journal.record().swapping;
  const std::size_t files = journal.record().files.size();
  if (!FinishInterruptedRun(journal, addonsFolder)) return RecoveryResult::kFailed;
  common::LogEvent("recovery", addonsFolder,
                   swapping ? "put back " + std::to_string(files) + " files of an interrupted swap"
                            : "removed what an interrupted run left");
  return RecoveryResult::kRecovered;
}

}  // namespace update
