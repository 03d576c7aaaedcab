#include "update/install/staged_install.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/paths.h"
#include "update/install/entry_names.h"
#include "update/install/folders.h"
#include "update/install/install_journal_win.h"
#include "update/install/working_folders.h"
#include "update/install/zip_reader.h"

namespace update {

namespace {

// Resolving the path as Windows will catch what the name rules cannot see,
// such as parts that only become ".." once trailing dots and spaces go.
bool ResolvesBelow(const std::string& path, const std::string& folder) {
  const auto full = FullPathOf(path);
  const auto base = FullPathOf(folder);
  return full && base && full->size() > base->size() && full->compare(0, base->size(), *base) == 0;
}

// Why an entry the package means to install cannot go into the staging
// folder; empty when it can.
std::string WhyNotStaged(const EntryTarget& place, const std::string& staging) {
  if (place.kind == EntryTarget::Kind::kRefused) return place.reason;
  if (LandsInWorkingFolder(place.path)) return "lands in a working folder of the install";
  if (!ResolvesBelow(staging + place.path, staging)) return "resolves outside the staging folder";
  return {};
}

class Install {
 public:
  Install(const std::string& addonsFolder, InstallJournal& journal)
      : addons_(addonsFolder), journal_(journal), folders_(addonsFolder) {}

  ~Install() {
    // A swap that could not be put back whole, or whose end the journal
    // could not record, keeps everything for the next start to finish; a
    // finished one leaves the replaced copy for the caller to delete once the
    // player can go on.
    if (journal_.record().swapping || leftForTheNextStart_) return;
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
      return InstallResult::kFolderNeedsAttention;
    }
    const std::string& staging = folders_.staging();
    if (MakeDirectoryPath(staging) != 0) return InstallResult::kDamaged;
    int extracted = 0;
    for (int i = 0; i < zip.entryCount(); ++i) {
      if (cancel.load()) return InstallResult::kCancelled;
      const ZipEntryInfo& entry = zip.entry(i);
      const EntryTarget place = TargetOfEntry(entry.name, entry.attributes);
      if (place.kind == EntryTarget::Kind::kSkipped) continue;
      // Installing the other files would pass for the whole update.
      if (const std::string refused = WhyNotStaged(place, staging); !refused.empty()) {
        common::LogEvent("extract", entry.name, refused);
        return InstallResult::kDamaged;
      }
      const std::string target = staging + place.path;
      folders_.EnsureFolder(staging + ParentOf(place.path));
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
    if (const std::optional<InstallResult> refused = PlanSwap(record)) return *refused;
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
    if (!journal_.Write(record)) {
      // The file may still say swapping: the next start finishes the run
      // from what it says (the old files put back, or what the run left
      // removed), so everything stays where it is for it.
      common::LogEvent("journal", addons_ + kJournalFileName,
                       "the end of the swap cannot be written (" +
                           common::Win32ErrorText(LastError()) + "): left for the next start");
      leftForTheNextStart_ = true;
      return InstallResult::kDamaged;
    }
    installed_ = swapped;
    return swapped ? InstallResult::kInstalled : InstallResult::kDamaged;
  }

 private:
  bool FitsOnTheDisk(const ZipReader& zip, const std::string& packagePath) const {
    std::uint64_t unpacked = 0;
    for (int i = 0; i < zip.entryCount(); ++i) {
      // Each entry counts at most kLargestUnpackedPackage + 1: no sum of
      // kMostZipEntries of them wraps.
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
  // and which installed entries the package lacks; when the two trees do not
  // fit together, why not, with nothing moved.
  std::optional<InstallResult> PlanSwap(JournalRecord& record) const {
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
          if (const auto refused = ListKeptEntries(folder.name, record.keptEntries)) {
            return refused;
          }
          break;
        default:
          common::LogEvent("swap", addons_ + folder.name, "no folder stands where one goes");
          return InstallResult::kDamaged;
      }
    }
    return std::nullopt;
  }

  // The entries below the installed folder `relative` that the staged copy
  // lacks; a folder the package lacks is kept whole.
  std::optional<InstallResult> ListKeptEntries(const std::string& relative,
                                               std::vector<std::string>& kept) const {
    const std::optional<std::vector<FolderEntry>> installed = ListFolder(addons_ + relative);
    // Files the player keeps there that went unlisted would go with the
    // replaced copy.
    if (!installed) return CannotList(addons_ + relative);
    for (const FolderEntry& entry : *installed) {
      const std::string path = relative + "\\" + entry.name;
      // The system lists a character the code page cannot hold as "?", which
      // no file name has (nor any second byte of code page 936): by such a
      // name the entry can be neither moved nor kept.
      if (entry.name.find('?') != std::string::npos) {
        common::LogEvent("swap", addons_ + path, "its name cannot be held in the code page");
        return InstallResult::kFolderNeedsAttention;
      }
      const PathKind staged = KindOfPath(folders_.staging() + path);
      if (staged == PathKind::kNothing) {
        kept.push_back(path);
      } else if (staged == PathKind::kFile && entry.kind == PathKind::kFile) {
        continue;
      } else if (staged == PathKind::kFolder && entry.kind == PathKind::kFolder) {
        if (const auto refused = ListKeptEntries(path, kept)) return refused;
      } else {
        // A folder or a link where the package has a file, or the other way
        // round: what the package means there cannot be told.
        common::LogEvent("swap", addons_ + path, "the package has another kind of entry here");
        return InstallResult::kDamaged;
      }
    }
    return std::nullopt;
  }

  static InstallResult CannotList(const std::string& folder) {
    common::LogEvent("swap", folder, "cannot be listed: " + common::Win32ErrorText(LastError()));
    return InstallResult::kDamaged;
  }

  std::string addons_;
  InstallJournal& journal_;
  WorkingFolders folders_;
  bool installed_ = false;
  bool leftForTheNextStart_ = false;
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
  if (record.swapping && !folders.RollBack(record)) {
    common::LogEvent("recovery", addonsFolder, "a swap cannot be put back whole: kept as it is");
    return false;
  }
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
  // Open logs why a journal is not opened.
  std::string notOurs;
  switch (journal.Open(addonsFolder, false)) {
    case InstallJournal::OpenResult::kOpened:
      notOurs = WorkingFolders(addonsFolder).WhyNotOurs(journal.record());
      break;
    case InstallJournal::OpenResult::kBusy:
      return RecoveryResult::kBusy;
    case InstallJournal::OpenResult::kNewerFormat:
      common::LogEvent("recovery", addonsFolder + kJournalFileName,
                       "left for the newer updater, nothing touched");
      return RecoveryResult::kNewerFormat;
    case InstallJournal::OpenResult::kNotUnderstood:
      notOurs = "not understood";
      break;
    case InstallJournal::OpenResult::kFailed:
      common::LogEvent("recovery", addonsFolder + kJournalFileName, "cannot be read");
      return RecoveryResult::kFailed;
  }
  if (!notOurs.empty()) {
    const bool setAside = journal.SetAside();
    common::LogEvent("recovery", addonsFolder + kJournalFileName,
                     "not left by a run of ours (" + notOurs +
                         "): " + (setAside ? "set aside, nothing touched" : "cannot be set aside"));
    return setAside ? RecoveryResult::kSetAside : RecoveryResult::kFailed;
  }
  const JournalRecord found = journal.record();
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
