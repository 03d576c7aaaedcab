#include "shell/update_worker.h"

#include <cstdint>
#include <string>

#include "shell/main_frame.h"
#include "common/shell_open.h"
#include "toolkit/ui_task.h"

namespace shell {

namespace {

// Posts every report to the window's thread, where the main window's launcher
// applies it. Progress is kept as the latest value, and at most one progress
// task is queued at a time, so the window's cost does not grow with the reads.
class PostingReporter : public core::UpdateReporter {
 public:
  explicit PostingReporter(HWND window)
      : window_(window), progress_(std::make_shared<Progress>()) {}

  void ShowTips(const std::string& text) override {
    Post([text](core::UpdateReporter& launcher) { launcher.ShowTips(text); });
  }
  void ShowVersion(const std::string& text) override {
    Post([text](core::UpdateReporter& launcher) { launcher.ShowVersion(text); });
  }
  void SetUpdateNeeded(bool needed) override {
    Post([needed](core::UpdateReporter& launcher) { launcher.SetUpdateNeeded(needed); });
  }
  void Finished(core::UpdateOutcome outcome) override {
    Post([outcome](core::UpdateReporter& launcher) { launcher.Finished(outcome); });
  }
  void SetProgress(int value, int maximum) override {
    progress_->latest.store(Pack(value, maximum));
    if (progress_->queued.exchange(true)) return;
    std::shared_ptr<Progress> progress = progress_;
    Post([progress](core::UpdateReporter& launcher) {
      progress->queued.store(false);
      const std::uint64_t latest = progress->latest.load();
      launcher.SetProgress(static_cast<int>(latest & 0xFFFFFFFFu), static_cast<int>(latest >> 32));
    });
  }

 private:
  struct Progress {
    std::atomic<std::uint64_t> latest{0};
    std::atomic<bool> queued{false};
  };

  static std::uint64_t Pack(int value, int maximum) {
    return static_cast<std::uint32_t>(value) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(maximum)) << 32);
  }

  template <typename Apply>
  void Post(Apply apply) {
    toolkit::PostToWindow(window_, [apply] {
      if (UIMainFrame* frame = MainFrame()) apply(frame->launcher());
    });
  }

  HWND window_;
  std::shared_ptr<Progress> progress_;
};

}  // namespace

struct UpdateWorker::Run {
  HWND window;
  core::UpdateJob job;
  update::RetryPolicy retry;
  std::atomic<bool> cancel{false};
};

UpdateWorker::~UpdateWorker() { CancelAndWait(0); }

bool UpdateWorker::IsRunning() const {
  return thread_ && ::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

bool UpdateWorker::Start(HWND window, core::UpdateJob job) {
  if (IsRunning()) return false;
  auto run = std::make_shared<Run>();
  run->window = window;
  run->job = std::move(job);
  run->retry = retry_;
  // The thread holds its own reference, so the run outlives this object if
  // the process ends while the thread is still stopping.
  auto* threadReference = new std::shared_ptr<Run>(run);
  UniqueKernelHandle thread(
      ::CreateThread(nullptr, 0, &UpdateWorker::UpdateWorkerProc, threadReference, 0, nullptr));
  if (!thread) {
    delete threadReference;
    return false;
  }
  thread_ = std::move(thread);
  run_ = std::move(run);
  return true;
}

void UpdateWorker::RequestCancel() {
  if (run_) run_->cancel.store(true);
}

void UpdateWorker::CancelAndWait(DWORD timeoutMs) {
  RequestCancel();
  if (thread_) ::WaitForSingleObject(thread_.get(), timeoutMs);
}

DWORD WINAPI UpdateWorker::UpdateWorkerProc(LPVOID parameter) noexcept {
  std::unique_ptr<std::shared_ptr<Run>> reference(static_cast<std::shared_ptr<Run>*>(parameter));
  Run& run = **reference;
  PostingReporter reporter(run.window);
  core::RunUpdate(run.job, reporter, run.cancel, &common::StartProgram, core::kLauncherPause,
                  run.retry);
  return 0;
}

}  // namespace shell
