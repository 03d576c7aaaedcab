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
#include "update/install/staged_install.h"

namespace core {

// How long a click waits for a manifest check still on its way before the
// game starts without it: a player who clicks wants to play.
inline constexpr std::chrono::milliseconds kLaunchGrace{2000};

class Launcher : public UpdateReporter {
 public:
  // Starts an update run for the job off the window's thread; false when it
  // cannot be started.
  using UpdateStarter = std::function<bool(UpdateJob)>;
  // Asks the shell to start a program; false when it did not start.
  using ProgramStarter = std::function<bool(const std::string&)>;
  // Starts fetching the manifest off the window's thread; the answer comes
  // back through ManifestArrived. False when the fetch cannot be started.
  using ManifestFetchStarter = std::function<bool()>;
  // Calls LaunchGraceEnded on the window's thread once the delay is over.
  using GraceTimerStarter = std::function<void(std::chrono::milliseconds)>;
  // Puts back the interrupted install in the game folder's AddOns folder off
  // the window's thread; the end and its result come back through
  // RecoveryDone. False when it cannot be started.
  using RecoveryStarter = std::function<bool(const std::string& gameDirectory)>;
  // Checks the files of the last finished install in the game folder's AddOns
  // folder off the window's thread (update::CheckFinishedInstall); the end
  // comes back through InstallChecked. False when it cannot be started.
  using InstallCheckStarter = std::function<bool(const std::string& gameDirectory)>;
  // Hears the held manifest whenever no addon update goes first (none running,
  // none offered for the folder shown unless a run has ended already, no
  // refresh or recovery waiting), for the offer of a new updater program it
  // may carry.
  using UpdaterOfferTaker = std::function<void(const update::Manifest&)>;

  // Without a recovery or check starter, that work runs on the caller's thread.
  Launcher(LauncherView& view, ManifestFetchStarter startManifestFetch,
           GraceTimerStarter startGraceTimer = {}, RecoveryStarter startRecovery = {},
           InstallCheckStarter startInstallCheck = {}, UpdaterOfferTaker takeUpdaterOffer = {});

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
  // forgotten. In the folder of a running update it leaves the run's status
  // line alone, and the run's journal there is no install to put back. When
  // the last update's files await their check, it starts meanwhile, holding
  // up nothing.
  void RefreshState(std::string candidate);
  // The recovery of gameDirectory has ended, on the window's thread: when the
  // window still shows that folder, its refresh goes on. A recovery that did
  // not leave the addon whole ends the refresh there: the addon is not read,
  // the status line says that the folder needs attention, and the launch
  // button starts the game. The next refresh of the folder tries again.
  void RecoveryDone(const std::string& gameDirectory, update::RecoveryResult result);
  // The check of gameDirectory's last install has ended, on the window's
  // thread: when it put the old addon back and the window still shows that
  // folder, the window describes it anew, with the update offered again.
  void InstallChecked(const std::string& gameDirectory, update::InstallCheck result);
  // The fetch's answer, on the window's thread: a manifest is kept for the
  // whole run; a waiting refresh finishes with it, or with the network's
  // failure when none came. A click remembered meanwhile then does what a
  // click does: starts the update it offers, or the game.
  void ManifestArrived(std::optional<update::Manifest> manifest);
  // The launch button: with an update pending, disables the button and starts
  // the run; otherwise starts the game, saying so when it does not start.
  // While the refresh waits for the manifest, the click is remembered (the
  // button disabled) for the answer, for kLaunchGrace at most. Does nothing
  // while a run is going, while a click is remembered, or without a game
  // folder.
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
  // From a refresh that finds the shown folder's last install unchecked until
  // the check has ended.
  bool IsCheckingInstall() const { return checkingFolder_ == state_.gameDirectory; }
  const LauncherState& state() const { return state_; }

  // UpdateReporter: the run's reports, applied on the window's thread. Once
  // another game folder was chosen meanwhile they describe a folder the
  // window no longer shows, and are dropped.
  void ShowTips(const std::string& text) override {
    runTips_ = text;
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
    void ShowTips(const std::string& text) override;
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
  void CheckInstall();
  void WaitForManifest();
  void StartGame(const ProgramStarter& startProgram);
  void EndRun();
  void HandOverUpdaterOffer();
  bool ShowsUpdatedFolder() const {
    return !updateDirectory_ || *updateDirectory_ == state_.gameDirectory;
  }
  bool RunsInShownFolder() const { return updateRunning_ && ShowsUpdatedFolder(); }

  LauncherView& view_;
  RefreshView refreshView_{*this};
  ManifestFetchStarter startManifestFetch_;
  GraceTimerStarter startGraceTimer_;
  RecoveryStarter startRecovery_;
  InstallCheckStarter startInstallCheck_;
  UpdaterOfferTaker takeUpdaterOffer_;
  LauncherState state_;
  std::optional<RememberedLaunch> rememberedLaunch_;
  bool updateRunning_ = false;
  bool refreshWaiting_ = false;
  bool manifestFetchPending_ = false;
  // The game folder whose recovery is on its way, if any.
  std::optional<std::string> recoveringFolder_;
  // The game folder whose install check is on its way, if any.
  std::optional<std::string> checkingFolder_;
  // The game folder of the running or last run; none before the first.
  std::optional<std::string> updateDirectory_;
  // The running or last run's latest status line, shown again by a refresh
  // of its folder while it runs; empty before the run's first.
  std::string runTips_;
  // Set once a run has ended, whatever its outcome.
  bool addonRunEnded_ = false;
};

}  // namespace core
