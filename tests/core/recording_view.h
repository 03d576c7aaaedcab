// A LauncherView that remembers every write, in order, as readable text.
#pragma once

#include <string>
#include <vector>

#include "core/launcher_view.h"

// An override adds one entry per call: the method's name, a space and the arguments. Tests can
// thus compare a whole sequence with a list of strings.
class RecordingView : public core::LauncherView {
 public:
  void EnableLaunch(bool enabled) override {
    writes.push_back(std::string("EnableLaunch ") + (enabled ? "true" : "false"));
  }
  void ShowGamePath(const std::string& text) override { writes.push_back("ShowGamePath " + text); }
  void ShowTips(const std::string& text) override { writes.push_back("ShowTips " + text); }
  void SetProgress(int value, int maximum) override {
    // SetProgress(3, 7) becomes "SetProgress 3 of 7".
    writes.push_back("SetProgress " + std::to_string(value) + " of " + std::to_string(maximum));
  }
  void ShowChangeLog(const std::string& text) override {
    writes.push_back("ShowChangeLog " + text);
  }
  void ShowVersion(const std::string& text) override { writes.push_back("ShowVersion " + text); }

  // Nothing here empties the list; its users clear it between steps.
  std::vector<std::string> writes;
};
