// Installing all or nothing: a package's files go into the AddOns folder at
// once or not at all, and a run ended by force is put back by the next start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/install/install_journal_win.h"
#include "update/install/working_folders.h"

namespace update {

enum class InstallResult {
  kInstalled,  // every installable file is in place
  kDamaged,    // nothing changed: the archive, an entry or a replacement failed
  kCancelled,  // nothing changed: stopped before the installed files were touched
  // Nothing changed: the AddOns folder holds what no install may work
  // through (a link where a working folder goes, an installed entry whose
  // name the code page cannot hold); the player has to look at it.
  kFolderNeedsAttention,
};

// An addon is a few MiB: a package that would unpack to more is refused before
// anything is extracted, as is one that would not fit on the disk.
inline constexpr std::uint64_t kLargestUnpackedPackage = 2ull * 1024 * 1024 * 1024;

// Extracts every file entry inside a folder of the archive at packagePath into
// the staging folder, unless the sizes its central directory declares add up
// to more than kLargestUnpackedPackage or the free space, or an entry is one
// that TargetOfEntry refuses or that would land outside the staging folder or
// in a working folder; only when all of them extracted, deletes the package
// and moves each top-level folder of the package in whole below addonsFolder
// (which ends with "\"), the installed folder it replaces aside whole.
// Installed files the package lacks stay: they move into the new folder first.
// A failed replacement puts everything back. The journal, held open by the
// caller, lists the moves before the first one, so that a run ended by force
// can be put back by the next start; it names each folder that moves by its
// identity, and lists the package's files with the sizes and CRC-32s its
// central directory declares. After a failure the staging and backup folders
// are gone, unless a replaced entry could not be put back or the journal could
// not record the end of the swap: then they and the journal stay for the next
// start. After an install the journal says so and stays, and so do the
// working folders with the replaced copy, for none of the new files was
// flushed to disk: the next start reads them back (FinishInterruptedRun,
// CheckFinishedInstall) and deletes the copy, or puts it back. Raising cancel
// stops the extraction; once the replacement began it is finished.
// approvePackage, when given, is asked first, before anything is extracted
// (the package's digest: a package that is not the one published must not
// fill the disk): false ends the install with nothing changed, as cancelled
// when cancel is raised by then, else as damaged. It may wait, as long as it
// heeds cancel.
InstallResult InstallPackage(const std::string& packagePath, const std::string& addonsFolder,
                             InstallJournal& journal, const std::atomic<bool>& cancel,
                             const std::function<bool()>& approvePackage = {});

// The staging folder of an install whose files are built, not extracted.
class StagingFolder {
 public:
  virtual ~StagingFolder() = default;
  // Where in the staging folder the file goes that belongs at path below
  // the AddOns folder (as TargetOfEntry gives it), its folders made; nothing,
  // and the reason logged, where InstallPackage would refuse an entry of
  // that place.
  virtual std::optional<std::string> Place(const std::string& path) = 0;
};

// Fills the staging folder: kInstalled once every file is in place.
using BuildStaging =
    std::function<InstallResult(StagingFolder& staging, const std::atomic<bool>& cancel)>;

// Installs what build puts into the staging folder as InstallPackage installs
// a package's files, with the same swap, journal and outcomes: refused before
// anything is built when unpackedBytes is more than kLargestUnpackedPackage or
// the free space, and nothing changed unless build gives kInstalled.
InstallResult InstallBuiltFiles(const std::string& addonsFolder, std::uint64_t unpackedBytes,
                                InstallJournal& journal, const std::atomic<bool>& cancel,
                                const BuildStaging& build);

// Finishes off what the journal says a run left: puts back the files of a
// half-done swap; after an install, checks the new files (each read back
// whole, and written out to disk unless the system has started since they
// were made) and keeps them when every one has the size and CRC-32 its
// package declares, or else puts the replaced copy back whole; deletes the
// package and the working folders, the replaced copy among them, and empties
// the journal. False, with everything left as it is, when a file cannot be put
// back or checked, or the journal cannot be one a run of ours left (see
// RecoverInterruptedInstall).
bool FinishInterruptedRun(InstallJournal& journal, const std::string& addonsFolder);

enum class RecoveryResult {
  kNothingToDo,
  kRecovered,
  kBusy,         // a running update holds the journal
  kFailed,       // the journal cannot be read, or what it names cannot be put back
  kSetAside,     // no journal a run of ours left: set aside, nothing touched
  kNewerFormat,  // a newer updater's journal: left for it, nothing touched
};

// The same for a journal left in addonsFolder by a run that ended by force;
// kBusy while a running update holds it, which is left alone. A journal that
// no run of ours can have left there (one this updater does not write, a swap
// whose working folders or entries are not where the journal says, a working
// folder that is a link, a kept entry outside the folders it replaces: a game
// folder copied from another PC, an addon put back by hand, a crafted file)
// touches nothing: it is set aside (kSetAside) and the reason logged. A folder
// the journal identifies counts as the run's only while it is the very folder
// the run moved: one put in its place (the addon installed again by hand or by
// another program) is the player's. Only after kNothingToDo and kRecovered is
// the addon known to be whole.
RecoveryResult RecoverInterruptedInstall(const std::string& addonsFolder);

// Whether a run left its journal in the AddOns folder: one look at the disk,
// cheap enough for the window's thread. A running update's journal counts too.
bool HasInstallJournal(const std::string& addonsFolder);

// Whether the journal there says its install is done and only awaits the
// check of its files: the addon is whole or damaged, never half swapped, so
// the game may start meanwhile. One short read, cheap enough for the window's
// thread.
bool HasInstallToCheck(const std::string& addonsFolder);

enum class InstallCheck {
  kNothingToCheck,
  kNewKept,     // the new files read back whole: the replaced copy is gone
  kOldPutBack,  // one did not: the replaced copy is back, the update due again
  kLeft,        // held by a run, or a file could not be checked: all kept
  kSetAside,    // no run of ours left the journal (see RecoverInterruptedInstall)
};

// The check of a finished install, as the next start runs it off the
// window's thread (see FinishInterruptedRun).
InstallCheck CheckFinishedInstall(const std::string& addonsFolder);

}  // namespace update
