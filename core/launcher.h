// The launcher's use cases on the window's thread: the start-up discovery,
// the path choice, the refresh cycle and the launch button, which starts the
// game or an update run. It owns the launcher state; the main window forwards
// to it, and the update run's reports come back to it (UpdateReporter).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/launcher_state.h"
#include "core/launcher_view.h"
#include "core/refresh.h"
#include "core/update_run.h"

namespace core {

class Launcher : public UpdateReporter {
 public:
  // Starts an update run for the job off the window's thread; false when it
  // cannot be started.
  using UpdateStarter = std::function<bool(UpdateJob)>;
  // Asks the shell to start a program.
  using ProgramStarter = std::function<void(const std::string&)>;

  Launcher(LauncherView& view, ManifestFetcher fetchManifest);

  // Start-up discovery: the refresh cycle for the registry's folder, when it
  // names one (installPath is empty otherwise).
  void LoadWowPath(const std::string& installPath);
  // The path choice: for a chosen folder an empty progress bar, then the
  // refresh cycle; a cancelled choice (nothing) changes nothing.
  void ChooseGamePath(const std::optional<std::string>& candidate);
  // The refresh cycle for a candidate game folder.
  void RefreshState(std::string candidate);
  // The launch button: with an update pending, disables the button and starts
  // the run; otherwise starts the game. Does nothing while a run is going or
  // without a game folder.
  void LaunchOrUpdate(const UpdateStarter& startUpdate, const ProgramStarter& startProgram);

  // From the launch that starts a run until the run's Finished report. The
  // launch button stays disabled meanwhile, whatever a refresh says.
  bool IsUpdateRunning() const { return updateRunning_; }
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
  // The window as the refresh cycle sees it: while a run is going, it cannot
  // enable the launch button.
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

  void EndRun();
  bool ShowsUpdatedFolder() const {
    return !updateDirectory_ || *updateDirectory_ == state_.gameDirectory;
  }

  LauncherView& view_;
  RefreshView refreshView_{*this};
  ManifestFetcher fetchManifest_;
  LauncherState state_;
  bool updateRunning_ = false;
  // The game folder of the running or last run; none before the first.
  std::optional<std::string> updateDirectory_;
};

}  // namespace core
