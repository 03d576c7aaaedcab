// Marks on the way from process start to the first finished refresh, for the
// start-up benchmark (tests/bench/startup). A mark costs one read of the
// performance counter. Only when the environment variable
// LODESTAR_STARTUP_PHASES names a file are the marks written there, once,
// when the refresh is done: one line per phase, its name and the counter's
// value, which another process on the same machine compares with its own.
#pragma once

#include <array>
#include <string>

namespace shell {

enum class StartupPhase {
  kProcessStarted,
  kSkinWritten,
  kArchiveOpened,
  kLayoutBuilt,
  kImagesDecoded,
  kFirstFrame,
  kRefreshDone,
};
inline constexpr int kStartupPhaseCount = 7;
inline constexpr char kStartupPhasesVariable[] = "LODESTAR_STARTUP_PHASES";

// Counter values by phase; zero for a phase not reached.
using StartupPhaseTicks = std::array<long long, kStartupPhaseCount>;

// The first mark of a phase counts; window's thread only.
void MarkStartupPhase(StartupPhase phase);

// The file's text: "NAME TICKS" lines in the phases' order, unreached ones
// left out.
std::string StartupPhaseReport(const StartupPhaseTicks& ticks);

}  // namespace shell
