// The controls of the main window as the launcher writes them. Each call looks
// its control up and writes it; nothing is cached between calls.
#pragma once

#include <string>

class LauncherView {
 public:
  virtual ~LauncherView() = default;
  // "btnLaunch"
  virtual void EnableLaunch(bool enabled) = 0;
  // "lblWoWPath"
  virtual void ShowGamePath(const std::string& text) = 0;
  // "lblTips"
  virtual void ShowTips(const std::string& text) = 0;
  // "pbDownload": the maximum is set first, so any value up to it shows.
  virtual void SetProgress(int value, int maximum) = 0;
  // "txtUpdate"
  virtual void ShowChangeLog(const std::string& text) = 0;
  // "lblVersion"
  virtual void ShowVersion(const std::string& text) = 0;
};
