// What the launcher writes to the main window, and how an update run reports
// to it. Each view call writes its control at once; nothing is cached.
#pragma once

#include <string>

namespace core {

class LauncherView {
 public:
  virtual ~LauncherView() = default;
  // The launch button, which starts the game or an update.
  virtual void EnableLaunch(bool enabled) = 0;
  // The game folder's label.
  virtual void ShowGamePath(const std::string& text) = 0;
  // The status line.
  virtual void ShowTips(const std::string& text) = 0;
  // The download bar: the maximum is set first, so any value up to it shows.
  virtual void SetProgress(int value, int maximum) = 0;
  // The change-log area.
  virtual void ShowChangeLog(const std::string& text) = 0;
  // The installed version's label.
  virtual void ShowVersion(const std::string& text) = 0;
};

// How an update run ended.
enum class UpdateOutcome {
  kInstalled,      // the package is installed and the game's launcher started
  kNetworkFailed,  // no package arrived; the addon is as it was
  kDamaged,        // the package was unusable; the addon is as it was
  kCancelled,      // the window is closing; the addon is as it was or fully updated
  // The AddOns folder holds what the run must not work through (a journal it
  // cannot use, a link where a working folder goes, a name the code page
  // cannot hold); the addon is as it was.
  kFolderNeedsAttention,
};

// How an update run reaches the window, in the order the user is meant to see
// its reports. The run's last report is always Finished.
class UpdateReporter {
 public:
  virtual ~UpdateReporter() = default;
  virtual void ShowTips(const std::string& text) = 0;
  virtual void SetProgress(int value, int maximum) = 0;
  virtual void ShowVersion(const std::string& text) = 0;
  virtual void SetUpdateNeeded(bool needed) = 0;
  virtual void Finished(UpdateOutcome outcome) = 0;
};

}  // namespace core
