// An update from a delta: when the manifest offers one from the installed
// version, the run downloads it instead of the package and builds the new
// release from the installed files; whatever goes wrong on the way, nothing
// has changed and the run goes on with the package.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "core/launcher_view.h"
#include "core/update_run.h"
#include "update/install/install_journal_win.h"
#include "update/transfer/retry.h"
#include "update/trust/manifest.h"

namespace core {

// The delta the manifest offers from installedVersion: the first whose
// "From" is the same version in natural order (neither sorts after the
// other); nothing when none is.
std::optional<update::ManifestDelta> DeltaFromInstalled(const update::Manifest& manifest,
                                                        const std::string& installedVersion);

// The bar's range while a delta is tried: its download fills the first half,
// building the files the second.
inline constexpr int kDeltaBarMaximum = 1 << 20;

enum class DeltaResult {
  kInstalled,   // the release is installed from the delta
  kUsePackage,  // nothing changed: the run goes on with the package
  kCancelled,   // nothing changed
  kDamaged,     // what a failed swap left stays for the next start
  // Nothing changed: the AddOns folder holds what an install must not work
  // through, which the package would meet too.
  kFolderNeedsAttention,
};

struct DeltaAttempt {
  DeltaResult result = DeltaResult::kUsePackage;
  // Where the bar stands (0 of 0 when it never moved): the package's
  // download fills the rest of it.
  int barValue = 0;
  int barMaximum = 0;
};

// Tries the update from the delta the manifest offers from the version the
// game folder's .toc gives: downloads it into addonsFolder as the package is
// downloaded (retries, resume, the manifest's size and digest), then installs
// it (update::InstallDelta). The journal, held open by the run, holds the
// package's record on entry, the delta's while it is tried, and the
// package's again for kUsePackage. The bar never goes back, and the status
// line says "updating" throughout (or that the network is tried again).
DeltaAttempt TryDeltaUpdate(const UpdateJob& job, const std::string& addonsFolder,
                            update::InstallJournal& journal, UpdateReporter& reporter,
                            const std::atomic<bool>& cancel, const update::RetryPolicy& retry);

}  // namespace core
