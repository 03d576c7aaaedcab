// The refresh cycle: turns a candidate game folder into everything the main
// window shows. Runs on the window's thread, in steps, so that an interrupted
// install can be put back and the manifest fetched elsewhere in between.
#pragma once

#include <string>

#include "core/launcher_state.h"
#include "core/launcher_view.h"

namespace core {

// True when directory followed directly by "Wow.exe" opens as a file for
// reading. directory must end with its separator.
bool CheckWowPath(const std::string& directory);

enum class RefreshStep {
  kDone,           // the window describes the candidate in full
  kNeedsRecovery,  // the folder is stored and shown, the launch button disabled:
                   // an interrupted install is put back, then ResumeRefresh
  kNeedsManifest,  // the folder is stored and shown; FinishRefresh follows
};

// Checks the candidate and, when it holds the game, stores and shows it. When
// an update left its journal in the AddOns folder it stops there, the launch
// button disabled, for the caller to put the addon back off the window's
// thread (the addon is not read before), unless the journal only awaits the
// check of a finished install. Otherwise it goes on as ResumeRefresh.
// updateRunsThere: an update runs in the candidate, and the journal there is
// its own.
RefreshStep BeginRefresh(LauncherState& state, LauncherView& view, std::string candidate,
                         bool updateRunsThere = false);

// The refresh cycle of the stored game folder after its AddOns folder holds no
// interrupted install: with a manifest held it goes on to the end
// (FinishRefresh); without one it stops, for the caller to fetch the manifest.
RefreshStep ResumeRefresh(LauncherState& state, LauncherView& view);

// The rest of the refresh cycle for the stored game folder: compares the held
// manifest's version with the installed one and writes the view in a fixed
// order, or reports the network when no manifest is held.
void FinishRefresh(LauncherState& state, LauncherView& view);

}  // namespace core
