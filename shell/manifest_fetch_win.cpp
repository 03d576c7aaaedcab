#include "shell/manifest_fetch.h"

#include <atomic>
#include <memory>
#include <utility>

#include "common/unique_handle.h"
#include "shell/main_frame.h"
#include "shell/startup_phases.h"
#include "toolkit/ui_task.h"

namespace shell {

namespace {

std::atomic<int> g_runningFetches{0};

struct Fetch {
  HWND window;
  ManifestFetcher fetch;
};

DWORD WINAPI ManifestFetchProc(LPVOID parameter) noexcept {
  std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(parameter));
  std::optional<update::Manifest> manifest = fetch->fetch();
  toolkit::PostToWindow(fetch->window, [manifest = std::move(manifest)] {
    UIMainFrame* frame = MainFrame();
    if (frame == nullptr) return;
    frame->launcher().ManifestArrived(manifest);
    // The start-up refresh has written its last text by now, also when the
    // manifest could not be fetched.
    MarkStartupPhase(StartupPhase::kRefreshDone);
  });
  fetch.reset();
  g_runningFetches.fetch_sub(1);
  return 0;
}

}  // namespace

bool StartManifestFetch(HWND window, ManifestFetcher fetch) {
  auto job = std::make_unique<Fetch>(Fetch{window, std::move(fetch)});
  g_runningFetches.fetch_add(1);
  // Nobody waits for the thread, so its handle goes at once.
  const UniqueKernelHandle thread(
      ::CreateThread(nullptr, 0, &ManifestFetchProc, job.get(), 0, nullptr));
  if (!thread) {
    g_runningFetches.fetch_sub(1);
    return false;
  }
  // The thread owns the job from here on.
  job.release();
  return true;
}

bool IsManifestFetchRunning() { return g_runningFetches.load() > 0; }

}  // namespace shell
