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
// can be put back by the next start. After a failure the staging and backup
// folders are gone, unless a replaced entry could not be put back or the
// journal could not record the end of the swap: then they and the journal
// stay for the next start. After an install the replaced copy
// stays in the backup folder, so that the player need not wait for its
// deletion: the caller deletes it with FinishInterruptedRun, or else the next
// start does. Raising cancel stops the extraction; once the replacement began
// it is finished. approvePackage, when given, is asked first, before anything
// is extracted (the package's digest: a package that is not the one published
// must not fill the disk): false ends the install with nothing changed, as
// cancelled when cancel is raised by then, else as damaged. It may wait, as
// long as it heeds cancel.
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

// Finishes off what the journal says a run left, whether it ended by force or
// has just installed: puts back the files of a half-done swap, deletes the
// package, the replaced copy and the working folders, and empties the journal. False, with
// everything left as it is, when a file cannot be put back or the journal
// cannot be one a run of ours left (see RecoverInterruptedInstall).
bool FinishInterruptedRun(InstallJournal& journal, const std::string& addonsFolder);

enum class RecoveryResult { kNothingToDo, kRecovered, kBusy, kFailed, kSetAside };

// The same for a journal left in addonsFolder by a run that ended by force;
// kBusy while a running update holds it, which is left alone. A journal that
// no run of ours can have left there (a swap whose working folders or entries
// are not where the journal says, a working folder that is a link, a kept
// entry outside the folders it replaces: a game folder copied from another
// PC, an addon put back by hand, a crafted file) touches nothing: it is set
// aside (kSetAside) and the reason logged.
RecoveryResult RecoverInterruptedInstall(const std::string& addonsFolder);

// Whether a run left its journal in the AddOns folder: one look at the disk,
// cheap enough for the window's thread. A running update's journal counts too.
bool HasInstallJournal(const std::string& addonsFolder);

}  // namespace update
