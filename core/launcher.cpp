#include "core/launcher.h"

#include <utility>

#include "common/paths.h"
#include "core/game_files.h"
#include "core/texts.h"
#include "update/install/staged_install.h"

namespace core {

Launcher::Launcher(LauncherView& view, ManifestFetchStarter startManifestFetch,
                   GraceTimerStarter startGraceTimer, RecoveryStarter startRecovery,
                   UpdaterOfferTaker takeUpdaterOffer)
    : view_(view),
      startManifestFetch_(std::move(startManifestFetch)),
      startGraceTimer_(std::move(startGraceTimer)),
      startRecovery_(std::move(startRecovery)),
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
  switch (BeginRefresh(state_, refreshView_, std::move(candidate))) {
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
}

void Launcher::RecoverFolder() {
  // A recovery of this folder on its way answers this refresh too.
  if (IsRecovering()) return;
  recoveringFolder_ = state_.gameDirectory;
  if (startRecovery_ && startRecovery_(state_.gameDirectory)) return;
  update::RecoverInterruptedInstall(state_.gameDirectory + kAddOnsFolder);
  RecoveryDone(state_.gameDirectory);
}

void Launcher::RecoveryDone(const std::string& gameDirectory) {
  if (recoveringFolder_ != gameDirectory) return;
  recoveringFolder_.reset();
  // Another folder was chosen meanwhile: its own refresh describes the window.
  if (state_.gameDirectory != gameDirectory) return;
  refreshView_.EnableLaunch(true);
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
  if (!updateRunning_ && !state_.gameDirectory.empty()) {
    remembered.startProgram(state_.gameDirectory + kGameExecutable);
  }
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
    startProgram(state_.gameDirectory + kGameExecutable);
    return;
  }
  // Disabled before the run exists, so a second click cannot start a second.
  view_.EnableLaunch(false);
  updateRunning_ = true;
  updateDirectory_ = state_.gameDirectory;
  if (!startUpdate(UpdateJob{state_.gameDirectory, *state_.manifest})) {
    EndRun();
  }
}

void Launcher::Finished(UpdateOutcome) {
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

void Launcher::RefreshView::EnableLaunch(bool enabled) {
  if (enabled &&
      (launcher_.updateRunning_ || launcher_.rememberedLaunch_ || launcher_.IsRecovering())) {
    return;
  }
  launcher_.view_.EnableLaunch(enabled);
}

}  // namespace core
