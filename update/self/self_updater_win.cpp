#include "update/self/self_updater_win.h"

#include <atomic>

#include "common/diagnostic_log.h"
#include "update/self/self_update_win.h"

namespace update {

struct SelfUpdater::Run {
  UpdaterOffer offer;
  SelfUpdatePaths paths;
  RetryPolicy retry;
  std::chrono::milliseconds selfTestBound{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> ready{false};
};

SelfUpdater::SelfUpdater(std::string runningVersion, std::optional<std::string> program,
                         RetryPolicy retry)
    : runningVersion_(std::move(runningVersion)),
      paths_(program ? std::optional<SelfUpdatePaths>(PathsBeside(*program)) : std::nullopt),
      retry_(std::move(retry)) {}

SelfUpdater::~SelfUpdater() {
  if (run_) run_->cancel.store(true);
}

bool SelfUpdater::IsRunning() const {
  return thread_ && ::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

void SelfUpdater::WindowShown() {
  ownStart_ = TimeSinceProcessStart();
  if (!paths_) {
    common::LogEvent("self-update", "", "the program's own path is unknown: no self-update");
    return;
  }
  allowed_ = RemoveSelfUpdateLeftovers(*paths_);
}

void SelfUpdater::Consider(const Manifest& manifest) {
  if (!allowed_ || IsRunning() || manifest.updater.count(kUpdaterMachine) == 0) return;
  const OfferChoice choice = ChooseOffer(manifest, kUpdaterMachine, runningVersion_, tried_);
  if (choice == OfferChoice::kTriedThisRun) return;
  const UpdaterOffer& offer = manifest.updater.at(kUpdaterMachine);
  common::LogEvent("self-update", offer.version + " offered, this is " + runningVersion_,
                   OfferChoiceText(choice));
  if (choice != OfferChoice::kTake) return;
  tried_.insert(offer.version);

  auto run = std::make_shared<Run>();
  run->offer = offer;
  run->paths = *paths_;
  run->retry = retry_;
  run->selfTestBound = SelfTestBound(ownStart_);
  // The thread holds its own reference, so the run outlives this object if
  // the process ends while the thread is still stopping.
  auto* threadReference = new std::shared_ptr<Run>(run);
  UniqueKernelHandle thread(
      ::CreateThread(nullptr, 0, &SelfUpdater::SelfUpdateProc, threadReference, 0, nullptr));
  if (!thread) {
    delete threadReference;
    common::LogEvent("self-update", offer.version, "no thread for the fetch");
    return;
  }
  thread_ = std::move(thread);
  run_ = std::move(run);
}

void SelfUpdater::FinishAtClose(DWORD timeoutMs) {
  if (!run_) return;
  if (!run_->ready.load()) {
    run_->cancel.store(true);
    ::WaitForSingleObject(thread_.get(), timeoutMs);
  }
  // Ready only once the thread is done with the new copy.
  if (run_->ready.load()) StartSwap(run_->paths);
}

DWORD WINAPI SelfUpdater::SelfUpdateProc(LPVOID parameter) noexcept {
  std::unique_ptr<std::shared_ptr<Run>> reference(static_cast<std::shared_ptr<Run>*>(parameter));
  Run& run = **reference;
  if (PrepareFreshCopy(run.offer, run.paths, run.retry, run.selfTestBound, run.cancel)) {
    run.ready.store(true);
  }
  return 0;
}

}  // namespace update
