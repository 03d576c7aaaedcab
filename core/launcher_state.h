// The model behind the main window.
#pragma once

#include <optional>
#include <string>

#include "update/trust/manifest.h"

namespace core {

struct LauncherState {
  // Empty, or the folder (with its trailing backslash) in which the last
  // refresh cycle found Wow.exe.
  std::string gameDirectory;
  // Nothing until a usable manifest has arrived; then kept for the whole run.
  std::optional<update::Manifest> manifest;
  // Set while the installed addon is older than the manifest's version.
  bool updateNeeded = false;
};

}  // namespace core
