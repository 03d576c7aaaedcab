// The self-update's calls to the system: the new copy fetched beside the
// program, started in its self-test mode, and swapped in by the steps of
// self_update.h.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "update/self/self_update.h"
#include "update/transfer/retry.h"
#include "update/trust/manifest.h"

namespace update {

// No build of the updater is anywhere near this long; a server that sends
// more is cut off.
inline constexpr std::uint64_t kLongestUpdater = 64ull * 1024 * 1024;
// How long a new copy finishing the swap waits for the old process to end,
// and then for the program's file to be let go (a virus scanner may hold it).
inline constexpr std::chrono::milliseconds kOldProcessEndBound{120000};
inline constexpr std::chrono::milliseconds kReplaceBound{60000};

// The running program's path as the system names it; nothing when it does
// not fit a path.
std::optional<std::string> RunningProgramPath();

// A variable of this process's environment; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// How long this process took from its creation until now.
std::chrono::milliseconds TimeSinceProcessStart();

// Deletes what an earlier self-update left beside the program: the old copy
// and any new copy. True when no new copy is left; one that cannot be deleted
// is still running (finishing a swap), and this run leaves it alone.
bool RemoveSelfUpdateLeftovers(const SelfUpdatePaths& paths);

struct SelfTestOutcome {
  bool passed = false;
  std::string what;  // for the log
  std::chrono::milliseconds took{0};
};

// Starts program in its self-test mode, told that it must be version, and
// waits for its end: at most bound, and less once cancel rises; a copy still
// running then is ended. Passed only for exit code 0.
SelfTestOutcome SelfTestCopy(const std::string& program, const std::string& version,
                             std::chrono::milliseconds bound, const std::atomic<bool>& cancel);

// Fetches the offered build into paths.fresh (retries, resume and the least
// rate as for a package), holds it to the offer's size and digest, writes it
// through to the disk and has it pass its self-test within selfTestBound: true
// when it is ready to take the program's place. Otherwise no new copy is
// left, and the log says why. Nothing is fetched when the program's folder
// cannot be written.
bool PrepareFreshCopy(const UpdaterOffer& offer, const SelfUpdatePaths& paths,
                      const RetryPolicy& retry, std::chrono::milliseconds selfTestBound,
                      const std::atomic<bool>& cancel);

// Runs one step of the swap; false when it failed, which ends the swap there
// with the log saying why. oldProcessId is the process the new copy waits for.
bool RunSwapStep(SwapStep step, const SelfUpdatePaths& paths, unsigned long oldProcessId);

// In the old process once its window has closed: the steps before the new
// copy takes over. False when one failed: the program stays as it was.
bool StartSwap(const SelfUpdatePaths& paths);

// In a new copy started with kFinishSwapVariable set to oldProcessId: the rest
// of the swap. Gives the process's exit code.
int FinishSwap(const std::string& oldProcessId);

}  // namespace update
