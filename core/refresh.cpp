#include "core/refresh.h"

#include "common/files.h"
#include "core/game_files.h"
#include "core/installed_version.h"
#include "core/texts.h"
#include "core/version_order.h"

namespace core {

bool CheckWowPath(const std::string& directory) {
  return common::FileExists(directory + kGameExecutable);
}

void RefreshState(LauncherState& state, LauncherView& view, std::string candidate,
                  const ManifestFetcher& fetchManifest) {
  if (!CheckWowPath(candidate)) {
    view.EnableLaunch(false);
    view.ShowGamePath(kAskForGamePath);
    state.gameDirectory.clear();
    view.ShowTips(kGameNotFound);
    return;
  }
  view.EnableLaunch(true);
  state.gameDirectory = candidate;
  view.ShowGamePath(candidate);

  if (!state.manifest) state.manifest = fetchManifest();
  if (!state.manifest) {
    view.ShowTips(kNetworkFailed);
    return;
  }

  const std::string& remoteVersion = state.manifest->version;
  const std::string localVersion = GetInstalledVersion(candidate);
  if (IsNewerVersion(localVersion, remoteVersion)) {
    state.updateNeeded = true;
    view.ShowTips(kNewVersionBefore + remoteVersion + kNewVersionAfter);
  } else {
    state.updateNeeded = false;
    view.ShowTips(kUpToDate);
    view.SetProgress(100, 100);
  }
  view.ShowChangeLog(state.manifest->changeLog);
  view.ShowVersion(kCurrentVersionPrefix + (localVersion == kNotInstalledVersion
                                                ? std::string(kNotInstalled)
                                                : localVersion));
}

}  // namespace core
