// The update worker thread: one run of the update at a time, off the window's
// thread, reporting to the window only through tasks posted to it.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "unique_handle.h"
#include "update_run.h"

class UpdateWorker {
 public:
  // retry is the product's unless a test needs shorter waits.
  explicit UpdateWorker(RetryPolicy retry = {}) : retry_(std::move(retry)) {}
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Starts a run for the job, reporting to window. False when a run is still
  // going or the thread cannot be created.
  bool Start(HWND window, UpdateJob job);
  bool IsRunning() const;
  // Asks a running update to stop at its next safe point.
  void RequestCancel();
  // Asks a running update to stop and waits for it, at most timeoutMs.
  void CancelAndWait(DWORD timeoutMs);

 private:
  struct Run;
  static DWORD WINAPI UpdateWorkerProc(LPVOID run);

  RetryPolicy retry_;
  UniqueKernelHandle thread_;
  std::shared_ptr<Run> run_;
};
