// The refresh cycle: turns a candidate game folder into everything the main
// window shows. Runs on the window's thread.
#pragma once

#include <json/value.h>

#include <functional>
#include <string>

#include "launcher_state.h"
#include "launcher_view.h"

// True when directory followed directly by "Wow.exe" opens as a file for
// reading. directory must end with its separator.
bool CheckWowPath(const std::string& directory);

// Checks the candidate, stores it, fetches the manifest while none is held
// (fetchManifest gives a null document on failure), compares the versions and
// writes the view in a fixed order.
void RefreshState(LauncherState& state, LauncherView& view, std::string candidate,
                  const std::function<Json::Value()>& fetchManifest);
