#include "update/install/staged_install.h"

#include <algorithm>
#include <cstdint>
#include <map>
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
    placed_.push_back(path);
    return staging + path;
  }

  // The paths below the AddOns folder of the files placed, in their order.
  const std::vector<std::string>& placed() const { return placed_; }

 private:
  WorkingFolders& folders_;
  std::vector<std::string> placed_;
};

class Install {
 public:
  Install(const std::string& addonsFolder, InstallJournal& journal)
      : addons_(addonsFolder), journal_(journal), folders_(addonsFolder) {}

  ~Install() {
    // A swap that could not be put back whole, or whose end the journal
    // could not record, keeps everything for the next start to finish. A
    // finished one leaves the working folders for the next start's check too,
    // whichever of the swap and its end the journal on disk holds.
    if (journal_.record().swapping || installed_ || leftForTheNextStart_) return;
    folders_.Remove();
  }

  InstallResult Extract(const std::string& packagePath, const std::atomic<bool>& cancel) {
    ZipReader zip(packagePath);
    if (!zip.opened()) {
      common::LogEvent("archive", packagePath, "cannot be read whole");
      return InstallResult::kDamaged;
    }
    if (!FitsOnTheDisk(zip, packagePath)) return InstallResult::kDamaged;
    if (const std::optional<InstallResult> refused = MakeStaging()) return *refused;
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
      // A later entry of the same name makes the file anew.
      installedFiles_[common::AnsiToLowerCase(place.path)] = {place.path, entry.size, entry.crc};
    }
    // A package that installs nothing cannot be the addon it claims to be.
    if (extracted == 0) common::LogEvent("archive", packagePath, "no file inside a folder");
    return extracted > 0 ? InstallResult::kInstalled : InstallResult::kDamaged;
  }

  InstallResult Build(std::uint64_t unpacked, const std::atomic<bool>& cancel,
                      const BuildStaging& build) {
    if (!HasRoomFor(unpacked, "the built files")) return InstallResult::kDamaged;
    if (const std::optional<InstallResult> refused = MakeStaging()) return *refused;
    Staging staging(folders_);
    const InstallResult built = build(staging, cancel);
    if (built != InstallResult::kInstalled) return built;
    // What the next start reads the new files back against, as the central
    // directory gives it for a package's.
    for (const std::string& path : staging.placed()) {
      const std::optional<SizeAndCrc> file = SizeAndCrcOf(folders_.staging() + path);
      if (!file) {
        common::LogEvent("build", path,
                         "cannot be read back: " + common::Win32ErrorText(LastError()));
        return InstallResult::kDamaged;
      }
      installedFiles_[common::AnsiToLowerCase(path)] = {path, file->size, file->crc};
    }
    return InstallResult::kInstalled;
  }

  InstallResult ReplaceInstalledFiles() {
    JournalRecord record = journal_.record();
    if (const std::optional<InstallResult> refused = PlanSwap(record)) return *refused;
    if (!IdentifyFolders(record)) return InstallResult::kDamaged;
    for (const auto& [name, file] : installedFiles_) record.installedFiles.push_back(file);
    record.stagedAt = TimeNow();
    record.swapping = true;
    if (!journal_.Write(record)) return InstallResult::kDamaged;

    bool swapped = true;
    for (const std::string& folder : record.addedFolders) {
      if (swapped) swapped = folders_.AddFolder(folder);
    }
    for (const std::string& folder : record.replacedFolders) {
      if (swapped) swapped = folders_.ReplaceFolder(folder, record.keptEntries);
    }
    if (swapped) {
      // The replaced copy stays until the next start has read the new files
      // back as the package declares them: until the system has written them
      // out, a power cut can leave them empty or short.
      record.swapping = false;
      record.installed = true;
      if (!journal_.Write(record)) return EndNotWritten();
      installed_ = true;
      return InstallResult::kInstalled;
    }
    if (!folders_.RollBack(record)) {
      common::LogEvent("rollback", addons_, "kept for the next start");
      return InstallResult::kDamaged;
    }
    JournalRecord putBack;
    putBack.package = record.package;
    if (!journal_.Write(putBack)) return EndNotWritten();
    return InstallResult::kDamaged;
  }

 private:
  // The staging folder, made anew.
  // An empty staging folder; nothing when it is ready, else why the install
  // cannot go on.
  std::optional<InstallResult> MakeStaging() {
    folders_.Remove();
    // A link left there is never removed through: what moves in would go
    // wherever it points.
    if (const std::string link = folders_.LinkInPlace(); !link.empty()) {
      common::LogEvent("swap", link, "an install needs a folder there");
      return InstallResult::kFolderNeedsAttention;
    }
    if (MakeDirectoryPath(folders_.staging()) != 0) return InstallResult::kDamaged;
    return std::nullopt;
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

  // What each folder the swap moves is, so that the next start knows them
  // from folders put in their place meanwhile; false when one cannot be told.
  bool IdentifyFolders(JournalRecord& record) const {
    for (const std::string& folder : record.addedFolders) {
      if (!Identify(folders_.staging() + folder, record.newFolderIds[folder])) return false;
    }
    for (const std::string& folder : record.replacedFolders) {
      if (!Identify(folders_.staging() + folder, record.newFolderIds[folder]) ||
          !Identify(addons_ + folder, record.oldFolderIds[folder])) {
        return false;
      }
    }
    return true;
  }

  static bool Identify(const std::string& path, PathIdentity& identity) {
    const std::optional<PathIdentity> found = IdentityOf(path);
    if (!found) {
      common::LogEvent("swap", path,
                       "cannot be identified: " + common::Win32ErrorText(LastError()));
      return false;
    }
    identity = *found;
    return true;
  }

  // The file may still say swapping: the next start finishes the run from
  // what it says (the old files put back, or what the run left removed), so
  // everything stays where it is for it.
  InstallResult EndNotWritten() {
    common::LogEvent("journal", addons_ + kJournalFileName,
                     "the end of the swap cannot be written (" +
                         common::Win32ErrorText(LastError()) + "): left for the next start");
    leftForTheNextStart_ = true;
    return InstallResult::kDamaged;
  }

  static InstallResult CannotList(const std::string& folder) {
    common::LogEvent("swap", folder, "cannot be listed: " + common::Win32ErrorText(LastError()));
    return InstallResult::kDamaged;
  }

  std::string addons_;
  InstallJournal& journal_;
  WorkingFolders folders_;
  // The files extracted, by their names in lower case.
  std::map<std::string, InstalledFile> installedFiles_;
  bool installed_ = false;
  bool leftForTheNextStart_ = false;
};

// What finishing off a journal came to.
enum class Finish {
  kFinished,    // a run that had not installed: its swap, if any, put back
  kNewKept,     // an install whose files read back whole: the replaced copy gone
  kOldPutBack,  // an install whose files did not: the replaced copy put back
  kLeft,        // something could not be put back, checked or written: all kept
  kNotOurs,     // no run of ours left this journal: nothing touched
};

// Whether the files an install brought read back as the package declared
// them. Until the system has started again what reads back may come from its
// cache alone, so each file is then also written out to the disk: the
// replaced copy goes only once the new one is there.
FileCheck CheckInstalledFiles(const std::string& addonsFolder, const JournalRecord& record) {
  const bool writeOut = record.stagedAt == 0 || !SystemStartedSince(record.stagedAt);
  bool undecided = false;
  for (const InstalledFile& file : record.installedFiles) {
    const std::string path = addonsFolder + file.path;
    switch (CheckFile(path, file.size, file.crc, writeOut)) {
      case FileCheck::kMatches:
        break;
      case FileCheck::kDiffers:
        common::LogEvent(
            "check", path,
            "missing, or not the " + std::to_string(file.size) + " bytes the package declares");
        return FileCheck::kDiffers;
      case FileCheck::kUndecided:
        common::LogEvent("check", path,
                         "cannot be checked: " + common::Win32ErrorText(LastError()));
        undecided = true;
        break;
    }
  }
  return undecided ? FileCheck::kUndecided : FileCheck::kMatches;
}

Finish FinishRun(InstallJournal& journal, const std::string& addonsFolder) {
  // A copy: writing the journal replaces the record it holds.
  const JournalRecord record = journal.record();
  WorkingFolders folders(addonsFolder);
  if (const std::string notOurs = folders.WhyNotOurs(record); !notOurs.empty()) {
    common::LogEvent("recovery", addonsFolder + kJournalFileName,
                     "not left by a run of ours (" + notOurs + "): nothing touched");
    return Finish::kNotOurs;
  }
  bool putBack = record.swapping;
  if (record.installed) {
    const FileCheck checked = CheckInstalledFiles(addonsFolder, record);
    if (checked == FileCheck::kUndecided) return Finish::kLeft;
    putBack = checked == FileCheck::kDiffers;
  }
  if (putBack && !folders.RollBack(record)) {
    common::LogEvent("recovery", addonsFolder, "a swap cannot be put back whole: kept as it is");
    return Finish::kLeft;
  }
  if (!record.package.empty()) common::ForceDeleteFile(addonsFolder + record.package);
  // Emptied before the working folders go: a start ended while they are
  // removed leaves nothing that could be put back from them.
  if (!journal.Write(JournalRecord{})) return Finish::kLeft;
  folders.Remove();
  if (!record.installed) return Finish::kFinished;
  return putBack ? Finish::kOldPutBack : Finish::kNewKept;
}

struct Recovery {
  RecoveryResult result;
  Finish finish;
};

Recovery Recover(const std::string& addonsFolder) {
  if (!HasInstallJournal(addonsFolder)) return {RecoveryResult::kNothingToDo, Finish::kFinished};
  InstallJournal journal;
  // Open logs why a journal is not opened.
  std::string notOurs;
  switch (journal.Open(addonsFolder, false)) {
    case InstallJournal::OpenResult::kOpened:
      notOurs = WorkingFolders(addonsFolder).WhyNotOurs(journal.record());
      break;
    case InstallJournal::OpenResult::kBusy:
      return {RecoveryResult::kBusy, Finish::kLeft};
    case InstallJournal::OpenResult::kNewerFormat:
      common::LogEvent("recovery", addonsFolder + kJournalFileName,
                       "left for the newer updater, nothing touched");
      return {RecoveryResult::kNewerFormat, Finish::kNotOurs};
    case InstallJournal::OpenResult::kNotUnderstood:
      notOurs = "not understood";
      break;
    case InstallJournal::OpenResult::kFailed:
      common::LogEvent("recovery", addonsFolder + kJournalFileName, "cannot be read");
      return {RecoveryResult::kFailed, Finish::kLeft};
  }
  if (!notOurs.empty()) {
    const bool setAside = journal.SetAside();
    common::LogEvent("recovery", addonsFolder + kJournalFileName,
                     "not left by a run of ours (" + notOurs +
                         "): " + (setAside ? "set aside, nothing touched" : "cannot be set aside"));
    return {setAside ? RecoveryResult::kSetAside : RecoveryResult::kFailed, Finish::kNotOurs};
  }
  const JournalRecord found = journal.record();
  const Finish finish = FinishRun(journal, addonsFolder);
  if (finish == Finish::kLeft || finish == Finish::kNotOurs) {
    return {RecoveryResult::kFailed, finish};
  }
  const std::size_t moved = found.addedFolders.size() + found.replacedFolders.size() +
                            found.keptEntries.size() + found.files.size();
  const std::string files = std::to_string(found.installedFiles.size());
  switch (finish) {
    case Finish::kNewKept:
      common::LogEvent("recovery", addonsFolder,
                       "the update's " + files +
                           " files read back as its package declares: the replaced copy is gone");
      break;
    case Finish::kOldPutBack:
      common::LogEvent("recovery", addonsFolder,
                       "the update's files did not read back whole: the replaced copy is back");
      break;
    default:
      common::LogEvent("recovery", addonsFolder,
                       found.swapping
                           ? "put back " + std::to_string(moved) + " entries of an interrupted swap"
                           : "removed what an interrupted run left");
  }
  return {RecoveryResult::kRecovered, finish};
}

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
bool FinishInterruptedRun(InstallJournal& journal, const std::string& addonsFolder) {
  const Finish finish = FinishRun(journal, addonsFolder);
  return finish != Finish::kLeft && finish != Finish::kNotOurs;
}

bool HasInstallJournal(const std::string& addonsFolder) {
  return PathIsFile(addonsFolder + kJournalFileName);
}

bool HasInstallToCheck(const std::string& addonsFolder) {
  return InstallJournal::SaysInstalled(addonsFolder);
}

RecoveryResult RecoverInterruptedInstall(const std::string& addonsFolder) {
  return Recover(addonsFolder).result;
}

InstallCheck CheckFinishedInstall(const std::string& addonsFolder) {
  if (!HasInstallToCheck(addonsFolder)) return InstallCheck::kNothingToCheck;
  const Recovery recovery = Recover(addonsFolder);
  switch (recovery.result) {
    case RecoveryResult::kNothingToDo:
      return InstallCheck::kNothingToCheck;
    case RecoveryResult::kSetAside:
      return InstallCheck::kSetAside;
    case RecoveryResult::kRecovered:
      return recovery.finish == Finish::kNewKept ? InstallCheck::kNewKept
                                                 : InstallCheck::kOldPutBack;
    case RecoveryResult::kBusy:
    case RecoveryResult::kFailed:
    case RecoveryResult::kNewerFormat:
      break;
  }
  return InstallCheck::kLeft;
}

}  // namespace update
