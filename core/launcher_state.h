// The model behind the main window.
#pragma once

#include <json/value.h>

#include <string>

struct LauncherState {
  // Empty, or the folder (with its trailing backslash) in which the last
  // refresh cycle found Wow.exe.
  std::string gameDirectory;
  // Null until a usable manifest has arrived; then kept for the whole run.
  Json::Value manifest;
  // Set while the installed addon is older than the manifest's version.
  bool updateNeeded = false;
};
