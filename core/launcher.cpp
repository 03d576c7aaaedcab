#include "core/launcher.h"

#include <utility>

#include "common/paths.h"
#include "core/game_files.h"
#include "core/texts.h"
#include "update/install/staged_install.h"

namespace core {

namespace {

// Only then may the addon be read: anything else may have left it half
// swapped.
bool LeavesTheAddonWhole(update::RecoveryResult result) {
  return result == update::RecoveryResult::kNothingToDo ||
         result == update::RecoveryResult::kRecovered;
}

}  // namespace

Launcher::Launcher(LauncherView& view, ManifestFetchStarter startManifestFetch,
                   GraceTimerStarter startGraceTimer, RecoveryStarter startRecovery,
                   InstallCheckStarter startInstallCheck, UpdaterOfferTaker takeUpdaterOffer)
    : view_(view),
      startManifestFetch_(std::move(startManifestFetch)),
      startGraceTimer_(std::move(startGraceTimer)),
      startRecovery_(std::move(startRecovery)),
      startInstallCheck_(std::move(startInstallCheck)),
      takeUpdaterOffer_(std::move(takeUpdaterOffer)) {}

void Launcher::LoadWowPath(const std::string& installPath) {
  if (installPath.empty()) return;
  // The refresh cycle appends Wow.exe directly.
  RefreshState(common::JoinPath(installPath, ""));
}

void Launcher::ChooseGamePath(const std::optional<std::string>& candidate) {
  if (!candidate) return;
  view_.SetProgress(0, 100);
  RefreshState(*candidate);
}

void Launcher::RefreshState(std::string candidate) {
  // The click was for the folder shown before.
  rememberedLaunch_.reset();
  refreshWaiting_ = !state_.manifest;
  const bool updateRunsThere = updateRunning_ && updateDirectory_ == candidate;
  switch (BeginRefresh(state_, refreshView_, std::move(candidate), updateRunsThere)) {
    case RefreshStep::kDone:
      refreshWaiting_ = false;
      HandOverUpdaterOffer();
      break;
    case RefreshStep::kNeedsRecovery:
      RecoverFolder();
      break;
    case RefreshStep::kNeedsManifest:
      WaitForManifest();
      break;
  }
  CheckInstall();
}

void Launcher::CheckInstall() {
  const std::string& folder = state_.gameDirectory;
  if (folder.empty() || IsRecovering() || IsCheckingInstall() ||
      !update::HasInstallToCheck(folder + kAddOnsFolder)) {
    return;
  }
  checkingFolder_ = folder;
  if (startInstallCheck_ && startInstallCheck_(folder)) return;
  InstallChecked(folder, update::CheckFinishedInstall(folder + kAddOnsFolder));
}

void Launcher::InstallChecked(const std::string& gameDirectory, update::InstallCheck result) {
  if (checkingFolder_ == gameDirectory) checkingFolder_.reset();
  // A run going on installs anew over whichever addon is there.
  if (result == update::InstallCheck::kOldPutBack && state_.gameDirectory == gameDirectory &&
      !updateRunning_) {
    RefreshState(gameDirectory);
  }
}

void Launcher::RecoverFolder() {
  // A recovery of this folder on its way answers this refresh too.
  if (IsRecovering()) return;
  recoveringFolder_ = state_.gameDirectory;
  if (startRecovery_ && startRecovery_(state_.gameDirectory)) return;
  RecoveryDone(state_.gameDirectory,
               update::RecoverInterruptedInstall(state_.gameDirectory + kAddOnsFolder));
}

void Launcher::RecoveryDone(const std::string& gameDirectory, update::RecoveryResult result) {
  if (recoveringFolder_ != gameDirectory) return;
  recoveringFolder_.reset();
  // Another folder was chosen meanwhile: its own refresh describes the window.
  if (state_.gameDirectory != gameDirectory) return;
  refreshView_.EnableLaunch(true);
  if (!LeavesTheAddonWhole(result)) {
    // A manifest that comes now is only kept.
    refreshWaiting_ = false;
    state_.updateNeeded = false;
    refreshView_.ShowTips(kAddonFolderNeedsAttention);
    return;
  }
  if (ResumeRefresh(state_, refreshView_) == RefreshStep::kDone) {
    refreshWaiting_ = false;
    HandOverUpdaterOffer();
  } else {
    WaitForManifest();
  }
}

void Launcher::WaitForManifest() {
  refreshView_.ShowTips(kCheckingForUpdates);
  // A fetch already on its way answers this refresh too.
  if (manifestFetchPending_) return;
  manifestFetchPending_ = true;
  if (!startManifestFetch_()) ManifestArrived(std::nullopt);
}

void Launcher::ManifestArrived(std::optional<update::Manifest> manifest) {
  manifestFetchPending_ = false;
  if (!state_.manifest) state_.manifest = std::move(manifest);
  // A folder without the game was chosen meanwhile: the manifest is kept, and
  // the window stays as that choice left it. A folder still being put back
  // takes the manifest once it is whole.
  if (!refreshWaiting_ || IsRecovering()) {
    HandOverUpdaterOffer();
    return;
  }
  refreshWaiting_ = false;
  std::optional<RememberedLaunch> remembered = std::exchange(rememberedLaunch_, std::nullopt);
  FinishRefresh(state_, refreshView_);
  refreshView_.EnableLaunch(true);
  if (remembered) LaunchOrUpdate(remembered->startUpdate, remembered->startProgram);
  HandOverUpdaterOffer();
}

void Launcher::LaunchGraceEnded() {
  if (!rememberedLaunch_) return;
  const RememberedLaunch remembered = *std::exchange(rememberedLaunch_, std::nullopt);
  refreshView_.EnableLaunch(true);
  if (!updateRunning_ && !state_.gameDirectory.empty()) StartGame(remembered.startProgram);
}

void Launcher::StartGame(const ProgramStarter& startProgram) {
  // Wow.exe was there when the folder was checked; the button stays usable
  // for another try.
  if (!startProgram(state_.gameDirectory + kGameExecutable)) view_.ShowTips(kGameNotFound);
}

void Launcher::LaunchOrUpdate(const UpdateStarter& startUpdate,
                              const ProgramStarter& startProgram) {
  if (updateRunning_ || rememberedLaunch_ || IsRecovering() || state_.gameDirectory.empty()) {
    return;
  }
  if (refreshWaiting_) {
    // Disabled while the answer may still decide what the click does.
    rememberedLaunch_ = RememberedLaunch{startUpdate, startProgram};
    view_.EnableLaunch(false);
    if (startGraceTimer_) {
      startGraceTimer_(kLaunchGrace);
    } else {
      LaunchGraceEnded();
    }
    return;
  }
  if (!state_.updateNeeded || !state_.manifest) {
    StartGame(startProgram);
    return;
  }
  // Disabled before the run exists, so a second click cannot start a second.
  view_.EnableLaunch(false);
  updateRunning_ = true;
  updateDirectory_ = state_.gameDirectory;
  runTips_.clear();
  if (!startUpdate(UpdateJob{state_.gameDirectory, *state_.manifest})) {
    EndRun();
  }
}

void Launcher::Finished(UpdateOutcome outcome) {
  // No run can go on in that folder until it is looked at again: the next
  // click starts the game.
  if (outcome == UpdateOutcome::kFolderNeedsAttention && ShowsUpdatedFolder()) {
    state_.updateNeeded = false;
  }
  EndRun();
  addonRunEnded_ = true;
  HandOverUpdaterOffer();
}

void Launcher::HandOverUpdaterOffer() {
  // An addon update that failed has gone first all the same: a new updater
  // may be what mends it.
  const bool addonGoesFirst = state_.updateNeeded && !addonRunEnded_;
  if (!takeUpdaterOffer_ || !state_.manifest || updateRunning_ || refreshWaiting_ ||
      IsRecovering() || addonGoesFirst) {
    return;
  }
  takeUpdaterOffer_(*state_.manifest);
}

void Launcher::EndRun() {
  updateRunning_ = false;
  if (state_.gameDirectory.empty()) {
    // A folder without the game was chosen meanwhile: nothing to start or
    // update until a game folder is chosen again.
    view_.EnableLaunch(false);
  } else if (!ShowsUpdatedFolder()) {
    // Another game folder was chosen meanwhile: the window describes that one.
    RefreshState(state_.gameDirectory);
  } else {
    view_.EnableLaunch(true);
  }
}

void Launcher::RefreshView::ShowTips(const std::string& text) {
  if (!launcher_.RunsInShownFolder()) {
    launcher_.view_.ShowTips(text);
  } else if (!launcher_.runTips_.empty()) {
    launcher_.view_.ShowTips(launcher_.runTips_);
  }
}

void Launcher::RefreshView::EnableLaunch(bool enabled) {
  if (enabled &&
      (launcher_.updateRunning_ || launcher_.rememberedLaunch_ || launcher_.IsRecovering())) {
    return;
  }
  launcher_.view_.EnableLaunch(enabled);
}

}  // namespace core
