// The launcher's use cases on the window's thread: the start-up discovery,
// the path choice, the refresh cycle and the launch button, which starts the
// game or an update run. It owns the launcher state; the main window forwards
// to it, and the update run's reports come back to it (UpdateReporter), as
// does the manifest, which is fetched off the window's thread
// (ManifestArrived).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/launcher_state.h"
#include "core/launcher_view.h"
#include "core/refresh.h"
#include "core/update_run.h"

namespace core {

// How long a click waits for a manifest check still on its way before the
// game starts without it: a player who clicks wants to play.
inline constexpr std::chrono::milliseconds kLaunchGrace{2000};

class Launcher : public UpdateReporter {
 public:
  // Starts an update run for the job off the window's thread; false when it
  // cannot be started.
  using UpdateStarter = std::function<bool(UpdateJob)>;
  // Asks the shell to start a program.
  using ProgramStarter = std::function<void(const std::string&)>;
  // Starts fetching the manifest off the window's thread; the answer comes
  // back through ManifestArrived. False when the fetch cannot be started.
  using ManifestFetchStarter = std::function<bool()>;
  // Calls LaunchGraceEnded on the window's thread once the delay is over.
  using GraceTimerStarter = std::function<void(std::chrono::milliseconds)>;
  // Puts back the interrupted install in the game folder's AddOns folder off
  // the window's thread; the end comes back through RecoveryDone. False when
  // it cannot be started.
  using RecoveryStarter = std::function<bool(const std::string& gameDirectory)>;
  // Hears the held manifest whenever no addon update goes first (none running,
  // none offered for the folder shown unless a run has ended already, no
  // refresh or recovery waiting), for the offer of a new updater program it
  // may carry.
  using UpdaterOfferTaker = std::function<void(const update::Manifest&)>;

  // Without a recovery starter, recovery runs on the caller's thread.
  Launcher(LauncherView& view, ManifestFetchStarter startManifestFetch,
           GraceTimerStarter startGraceTimer = {}, RecoveryStarter startRecovery = {},
           UpdaterOfferTaker takeUpdaterOffer = {});

  // Start-up discovery: the refresh cycle for the registry's folder, when it
  // names one (installPath is empty otherwise).
  void LoadWowPath(const std::string& installPath);
  // The path choice: for a chosen folder an empty progress bar, then the
  // refresh cycle; a cancelled choice (nothing) changes nothing.
  void ChooseGamePath(const std::optional<std::string>& candidate);
  // The refresh cycle for a candidate game folder. An install interrupted in
  // it is put back first, the launch button disabled meanwhile. Without a
  // manifest held it then says that it checks for updates and waits for one,
  // the launch button usable: one fetch at a time, whose answer finishes the
  // latest refresh that is waiting. A click remembered for the check is
  // forgotten.
  void RefreshState(std::string candidate);
  // The recovery of gameDirectory has ended, on the window's thread: when the
  // window still shows that folder, its refresh goes on.
  void RecoveryDone(const std::string& gameDirectory);
  // The fetch's answer, on the window's thread: a manifest is kept for the
  // whole run; a waiting refresh finishes with it, or with the network's
  // failure when none came. A click remembered meanwhile then does what a
  // click does: starts the update it offers, or the game.
  void ManifestArrived(std::optional<update::Manifest> manifest);
  // The launch button: with an update pending, disables the button and starts
  // the run; otherwise starts the game. While the refresh waits for the
  // manifest, the click is remembered (the button disabled) for the answer,
  // for kLaunchGrace at most. Does nothing while a run is going, while a click
  // is remembered, or without a game folder.
  void LaunchOrUpdate(const UpdateStarter& startUpdate, const ProgramStarter& startProgram);
  // The grace after a remembered click is over: without an answer by now the
  // game starts, and the check goes on; its answer only describes the folder.
  void LaunchGraceEnded();

  // From the launch that starts a run until the run's Finished report. The
  // launch button stays disabled meanwhile, whatever a refresh says.
  bool IsUpdateRunning() const { return updateRunning_; }
  // From a refresh that needs the manifest until its answer arrives, or until
  // a later refresh rejects its folder.
  bool IsRefreshWaiting() const { return refreshWaiting_; }
  // From a click remembered for the manifest's answer until the answer or the
  // end of the grace.
  bool IsLaunchRemembered() const { return rememberedLaunch_.has_value(); }
  // From a refresh that finds an interrupted install in the shown folder until
  // it is put back.
  bool IsRecovering() const { return recoveringFolder_ == state_.gameDirectory; }
  const LauncherState& state() const { return state_; }

  // UpdateReporter: the run's reports, applied on the window's thread. Once
  // another game folder was chosen meanwhile they describe a folder the
  // window no longer shows, and are dropped.
  void ShowTips(const std::string& text) override {
    if (ShowsUpdatedFolder()) view_.ShowTips(text);
  }
  void SetProgress(int value, int maximum) override {
    if (ShowsUpdatedFolder()) view_.SetProgress(value, maximum);
  }
  void ShowVersion(const std::string& text) override {
    if (ShowsUpdatedFolder()) view_.ShowVersion(text);
  }
  void SetUpdateNeeded(bool needed) override {
    if (ShowsUpdatedFolder()) state_.updateNeeded = needed;
  }
  void Finished(UpdateOutcome outcome) override;

 private:
  // The window as the refresh cycle sees it: while a run is going, a click is
  // remembered, or the folder is put back, it cannot enable the launch button.
  class RefreshView : public LauncherView {
   public:
    explicit RefreshView(const Launcher& launcher) : launcher_(launcher) {}
    void EnableLaunch(bool enabled) override;
    void ShowGamePath(const std::string& text) override { launcher_.view_.ShowGamePath(text); }
    void ShowTips(const std::string& text) override { launcher_.view_.ShowTips(text); }
    void SetProgress(int value, int maximum) override {
      launcher_.view_.SetProgress(value, maximum);
    }
    void ShowChangeLog(const std::string& text) override { launcher_.view_.ShowChangeLog(text); }
    void ShowVersion(const std::string& text) override { launcher_.view_.ShowVersion(text); }

   private:
    const Launcher& launcher_;
  };

  struct RememberedLaunch {
    UpdateStarter startUpdate;
    ProgramStarter startProgram;
  };

  void RecoverFolder();
  void WaitForManifest();
  void EndRun();
  void HandOverUpdaterOffer();
  bool ShowsUpdatedFolder() const {
    return !updateDirectory_ || *updateDirectory_ == state_.gameDirectory;
  }

  LauncherView& view_;
  RefreshView refreshView_{*this};
  ManifestFetchStarter startManifestFetch_;
  GraceTimerStarter startGraceTimer_;
  RecoveryStarter startRecovery_;
  UpdaterOfferTaker takeUpdaterOffer_;
  LauncherState state_;
  std::optional<RememberedLaunch> rememberedLaunch_;
  bool updateRunning_ = false;
  bool refreshWaiting_ = false;
  bool manifestFetchPending_ = false;
  // The game folder whose recovery is on its way, if any.
  std::optional<std::string> recoveringFolder_;
  // The game folder of the running or last run; none before the first.
  std::optional<std::string> updateDirectory_;
  // Set once a run has ended, whatever its outcome.
  bool addonRunEnded_ = false;
};

}  // namespace core
