// One update run: download, check, install, start the game's launcher. It
// runs on the update worker's thread and reaches the window only through its
// reporter.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "core/launcher_view.h"
#include "update/trust/manifest.h"
#include "update/transfer/retry.h"

namespace core {

// What a run works on, copied when the worker starts, so that the window may
// change its own state meanwhile.
struct UpdateJob {
  std::string gameDirectory;  // ends with "\"
  update::Manifest manifest;
};

inline constexpr std::chrono::milliseconds kLauncherPause{5000};

// Downloads the manifest's package into the game's AddOns folder, trying again
// as retry allows, installs it whole or not at all, deletes it, and after a
// successful install starts the launcher through startProgram and waits
// launcherPause. A delta the manifest offers from the installed version is
// tried first, and the package only when it cannot be used (delta_update.h).
// A launcher that does not start (startProgram is false) ends the run at once,
// the update installed, saying that the game was not found. The replaced copy
// and the journal stay after an install, for the next start to check the new
// files (update::CheckFinishedInstall). A check still going when the run starts
// is waited for. Raising cancel (the window is closing) ends the run soon,
// leaving the addon as it was or fully updated, with no package or staging
// folder left. The run's last report is Finished with its outcome.
void RunUpdate(const UpdateJob& job, UpdateReporter& reporter, const std::atomic<bool>& cancel,
               const std::function<bool(const std::string&)>& startProgram,
               std::chrono::milliseconds launcherPause, const update::RetryPolicy& retry = {});

}  // namespace core
