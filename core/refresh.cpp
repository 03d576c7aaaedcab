#include "core/refresh.h"

#include <utility>

#include "common/ansi_text.h"
#include "common/files.h"
#include "core/game_files.h"
#include "core/installed_version.h"
#include "core/texts.h"
#include "common/version_order.h"

#include "update/install/staged_install.h"

namespace core {

namespace {

// A change log is a few screens of text; the window's thread lays out no more.
constexpr std::size_t kLongestChangeLog = 64 * 1024;

// The change log cut to the longest shown, at a whole code page 936 character.
std::string ShownChangeLog(std::string text) {
  if (text.size() <= kLongestChangeLog) return text;
  std::size_t end = 0;
  for (;;) {
    const std::size_t step = common::IsLeadByte(text[end]) ? 2 : 1;
    if (end + step > kLongestChangeLog) break;
    end += step;
  }
  text.resize(end);
  return text;
}

}  // namespace

bool CheckWowPath(const std::string& directory) {
  return common::FileExists(directory + kGameExecutable);
}

RefreshStep BeginRefresh(LauncherState& state, LauncherView& view, std::string candidate,
                         bool updateRunsThere) {
  if (!CheckWowPath(candidate)) {
    view.EnableLaunch(false);
    view.ShowGamePath(kAskForGamePath);
    state.gameDirectory.clear();
    view.ShowTips(kGameNotFound);
    return RefreshStep::kDone;
  }
  // An update ended by force (killed, crashed, power lost) is put back before
  // anything reads the addon. That can take thousands of moves, so it is left
  // to the caller. A running update's journal is no such leftover, and a
  // finished one whose files await their check is whole (or damaged, when the
  // check puts the old one back): the game may start.
  const std::string addons = candidate + kAddOnsFolder;
  const bool interrupted =
      !updateRunsThere && update::HasInstallJournal(addons) && !update::HasInstallToCheck(addons);
  view.EnableLaunch(!interrupted);
  state.gameDirectory = std::move(candidate);
  view.ShowGamePath(state.gameDirectory);
  if (interrupted) {
    view.ShowTips(kRecoveringAddon);
    return RefreshStep::kNeedsRecovery;
  }
  return ResumeRefresh(state, view);
}

RefreshStep ResumeRefresh(LauncherState& state, LauncherView& view) {
  if (!state.manifest) return RefreshStep::kNeedsManifest;
  FinishRefresh(state, view);
  return RefreshStep::kDone;
}

void FinishRefresh(LauncherState& state, LauncherView& view) {
  if (!state.manifest) {
    view.ShowTips(kNetworkFailed);
    return;
  }

  const std::string& remoteVersion = state.manifest->version;
  const std::string localVersion = GetInstalledVersion(state.gameDirectory);
  if (common::IsNewerVersion(localVersion, remoteVersion)) {
    state.updateNeeded = true;
    view.ShowTips(kNewVersionBefore + remoteVersion + kNewVersionAfter);
  } else {
    state.updateNeeded = false;
    view.ShowTips(kUpToDate);
    view.SetProgress(100, 100);
  }
  view.ShowChangeLog(ShownChangeLog(state.manifest->changeLog));
  view.ShowVersion(kCurrentVersionPrefix + (localVersion == kNotInstalledVersion
                                                ? std::string(kNotInstalled)
                                                : localVersion));
}

}  // namespace core
