#include "shell/background_work.h"

#include <atomic>
#include <memory>
#include <utility>

#include "common/unique_handle.h"
#include "toolkit/ui_task.h"

namespace shell {

namespace {

std::atomic<int> g_runningWork{0};

struct Job {
  HWND window;
  BackgroundWork work;
};

DWORD WINAPI BackgroundWorkProc(LPVOID parameter) noexcept {
  std::unique_ptr<Job> job(static_cast<Job*>(parameter));
  toolkit::PostToWindow(job->window, job->work());
  job.reset();
  g_runningWork.fetch_sub(1);
  return 0;
}

}  // namespace

bool StartBackgroundWork(HWND window, BackgroundWork work) {
  auto job = std::make_unique<Job>(Job{window, std::move(work)});
  g_runningWork.fetch_add(1);
  // Nobody waits for the thread, so its handle goes at once.
  const UniqueKernelHandle thread(
      ::CreateThread(nullptr, 0, &BackgroundWorkProc, job.get(), 0, nullptr));
  if (!thread) {
    g_runningWork.fetch_sub(1);
    return false;
  }
  // The thread owns the job from here on.
  job.release();
  return true;
}

bool IsBackgroundWorkRunning() { return g_runningWork.load() > 0; }

}  // namespace shell
