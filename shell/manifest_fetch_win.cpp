#include "shell/manifest_fetch.h"

#include <utility>

#include "shell/background_work.h"
#include "shell/main_frame.h"
#include "shell/startup_phases.h"

namespace shell {

bool StartManifestFetch(HWND window, ManifestFetcher fetch) {
  return StartBackgroundWork(window, [fetch = std::move(fetch)]() -> std::function<void()> {
    std::optional<update::Manifest> manifest = fetch();
    return [manifest = std::move(manifest)] {
      UIMainFrame* frame = MainFrame();
      if (frame == nullptr) return;
      frame->launcher().ManifestArrived(manifest);
      // The start-up refresh has written its last text by now, also when the
      // manifest could not be fetched.
      MarkStartupPhase(StartupPhase::kRefreshDone);
    };
  });
}

}  // namespace shell
