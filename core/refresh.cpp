#include "refresh.h"

#include <share.h>

#include <cstdio>

#include "installed_version.h"
#include "manifest.h"
#include "staged_install.h"
#include "texts.h"
#include "unique_handle.h"
#include "version_order.h"

namespace {
constexpr char kGameExecutable[] = "Wow.exe";
constexpr char kNoInstalledVersion[] = "0";
// A change log is a few screens of text; the window's thread lays out no more.
constexpr std::size_t kLongestChangeLog = 64 * 1024;

// The change log cut to the longest shown, at a whole code page 936 character.
std::string ShownChangeLog(std::string text) {
  if (text.size() <= kLongestChangeLog) return text;
  std::size_t end = 0;
  for (;;) {
    const std::size_t step = static_cast<unsigned char>(text[end]) >= 0x81 ? 2 : 1;
    if (end + step > kLongestChangeLog) break;
    end += step;
  }
  text.resize(end);
  return text;
}
}  // namespace

bool CheckWowPath(const std::string& directory) {
  UniqueCFile file(_fsopen((directory + kGameExecutable).c_str(), "r", _SH_DENYNO));
  return static_cast<bool>(file);
}

void RefreshState(LauncherState& state, LauncherView& view, std::string candidate,
                  const std::function<Json::Value()>& fetchManifest) {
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
  // An update ended by force (killed, crashed, power lost) is put back before
  // anything reads the addon; a running update's own journal is left alone.
  RecoverInterruptedInstall(candidate + "Interface\\AddOns\\");

  if (state.manifest.empty()) state.manifest = fetchManifest();
  if (state.manifest.empty()) {
    view.ShowTips(kNetworkFailed);
    return;
  }

  const std::string remoteVersion = ManifestText(state.manifest, "Version");
  const std::string localVersion = GetInstalledVersion(candidate);
  if (IsNewerVersion(localVersion, remoteVersion)) {
    state.updateNeeded = true;
    view.ShowTips(kNewVersionBefore + remoteVersion + kNewVersionAfter);
  } else {
    state.updateNeeded = false;
    view.ShowTips(kUpToDate);
    view.SetProgress(100, 100);
  }
  view.ShowChangeLog(ShownChangeLog(ManifestText(state.manifest, "ChangeLog")));
  view.ShowVersion(kCurrentVersionPrefix + (localVersion == kNoInstalledVersion
                                                ? std::string(kNotInstalled)
                                                : localVersion));
}
