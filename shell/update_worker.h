// The update worker thread: one update run at a time, off the window's
// thread, reporting to the window only through tasks posted to it.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "common/unique_handle.h"
#include "core/update_run.h"

namespace shell {

class UpdateWorker {
 public:
  UpdateWorker() = default;
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Starts a run for the job, reporting to the main window's launcher through
  // window. False when a run is still going or the thread cannot be created.
  bool Start(HWND window, core::UpdateJob job);
  bool IsRunning() const;
  // Asks a running update to stop at its next safe point.
  void RequestCancel();
  // Asks a running update to stop and waits for it, at most timeoutMs.
  void CancelAndWait(DWORD timeoutMs);

 private:
  struct Run;
  static DWORD WINAPI UpdateWorkerProc(LPVOID run) noexcept;

  UniqueKernelHandle thread_;
  std::shared_ptr<Run> run_;
};

}  // namespace shell
