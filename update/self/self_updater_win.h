// The self-update over one run of the program: the offer taken on the
// window's thread, the new copy fetched and tested on a thread of its own,
// and the swap started once the window has closed. The player sees none of
// it; the log tells each step.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/unique_handle.h"
#include "update/self/self_update.h"
#include "update/transfer/retry.h"
#include "update/trust/manifest.h"

namespace update {

class SelfUpdater {
 public:
  // program is the running program's path; without one nothing is updated.
  // retry is the product's unless a test needs shorter waits.
  SelfUpdater(std::string runningVersion, std::optional<std::string> program,
              RetryPolicy retry = {});
  // Stops a fetch or self-test still going, and swaps nothing.
  ~SelfUpdater();
  SelfUpdater(const SelfUpdater&) = delete;
  SelfUpdater& operator=(const SelfUpdater&) = delete;

  // Once the window is up: deletes what an earlier self-update left, and
  // notes how long this start took, the measure of the new copy's self-test.
  void WindowShown();
  // On the window's thread, once no addon update goes first: fetches and
  // tests the build the manifest offers for this machine, if ChooseOffer
  // takes it, unless another is on its way already.
  void Consider(const Manifest& manifest);
  // Once the window has closed: stops a fetch or self-test still going
  // (waiting timeoutMs at most), and starts the swap when a new copy has
  // passed its self-test.
  void FinishAtClose(DWORD timeoutMs);

  bool IsRunning() const;

 private:
  struct Run;
  static DWORD WINAPI SelfUpdateProc(LPVOID run) noexcept;

  const std::string runningVersion_;
  const std::optional<SelfUpdatePaths> paths_;
  const RetryPolicy retry_;
  // Cleared until the window is up and no new copy of an earlier run is left.
  bool allowed_ = false;
  std::chrono::milliseconds ownStart_{0};
  std::set<std::string> tried_;
  UniqueKernelHandle thread_;
  std::shared_ptr<Run> run_;
};

}  // namespace update
