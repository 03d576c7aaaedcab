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

// The staging folder as a builder sees it.
class Staging : public StagingFolder {
 public:
  explicit Staging(WorkingFolders& folders) : folders_(folders) {}

  std::optional<std::string> Place(const std::string& path) override {
    const std::string& staging = folders_.staging();
    const std::string refused =
        WhyNotStaged(EntryTarget{EntryTarget::Kind::kInstalled, path, {}}, staging);
    if (!refused.empty()) {
      common::LogEvent("build", path, refused);
      return std::nullopt;
    }
    folders_.EnsureFolder(staging + ParentOf(path));
    return staging + path;
  }

 private:
  WorkingFolders& folders_;
};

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
    if (!FitsOnTheDisk(zip, packagePath) || !MakeStaging()) return InstallResult::kDamaged;
    const std::string& staging = folders_.staging();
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

  InstallResult Build(std::uint64_t unpacked, const std::atomic<bool>& cancel,
                      const BuildStaging& build) {
    if (!HasRoomFor(unpacked, "the built files") || !MakeStaging()) return InstallResult::kDamaged;
    Staging staging(folders_);
    return build(staging, cancel);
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
  // The staging folder, made anew.
  bool MakeStaging() {
    folders_.Remove();
    // A link left there is never removed through: what moves in would go
    // wherever it points.
    if (const std::string link = folders_.LinkInPlace(); !link.empty()) {
      common::LogEvent("swap", link, "an install needs a folder there");
      return false;
    }
    return MakeDirectoryPath(folders_.staging()) == 0;
  }

  bool FitsOnTheDisk(const ZipReader& zip, const std::string& packagePath) const {
    std::uint64_t unpacked = 0;
    for (int i = 0; i < zip.entryCount(); ++i) {
      // Each entry counts at most kLargestUnpackedPackage + 1: no sum of
      // kMostZipEntries of them wraps.
      unpacked += std::min<std::uint64_t>(zip.entry(i).size, kLargestUnpackedPackage + 1);
    }
    return HasRoomFor(unpacked, packagePath);
  }

  bool HasRoomFor(std::uint64_t unpacked, const std::string& what) const {
    const std::optional<std::uint64_t> free = FreeBytesAt(addons_);
    if (unpacked <= kLargestUnpackedPackage && (!free || unpacked <= *free)) return true;
    common::LogEvent("archive", what,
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

InstallResult InstallBuiltFiles(const std::string& addonsFolder, std::uint64_t unpackedBytes,
                                InstallJournal& journal, const std::atomic<bool>& cancel,
                                const BuildStaging& build) {
  if (cancel.load()) return InstallResult::kCancelled;
  Install install(addonsFolder, journal);
  const InstallResult built = install.Build(unpackedBytes, cancel, build);
  if (built != InstallResult::kInstalled) return built;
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
