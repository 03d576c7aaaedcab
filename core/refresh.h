// The refresh cycle: turns a candidate game folder into everything the main
// window shows. Runs on the window's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/launcher_state.h"
#include "core/launcher_view.h"
#include "update/manifest.h"

namespace core {

// Gives the manifest, or nothing when none could be fetched.
using ManifestFetcher = std::function<std::optional<update::Manifest>()>;

// True when directory followed directly by "Wow.exe" opens as a file for
// reading. directory must end with its separator.
bool CheckWowPath(const std::string& directory);

// Checks the candidate, stores it, fetches the manifest while none is held,
// compares the versions and writes the view in a fixed order.
void RefreshState(LauncherState& state, LauncherView& view, std::string candidate,
                  const ManifestFetcher& fetchManifest);

}  // namespace core
