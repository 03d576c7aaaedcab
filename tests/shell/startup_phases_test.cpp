/*
 * Checks the report built from an array of counter values indexed by phase: each reached phase
 * gives one line with its name, a space and its value.
 */
#include "shell/startup_phases.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(StartupPhaseReportTest, ListsReachedPhasesInTheirOrderWithTheirCounterValues) {
  // All zero at first: the four phases not set below must leave no line.
  StartupPhaseTicks ticks{};
  ticks[static_cast<int>(StartupPhase::kProcessStarted)] = 100;
  ticks[static_cast<int>(StartupPhase::kLayoutBuilt)] = 250;
  // Too large for 32 bits, so a narrowed value would show.
  ticks[static_cast<int>(StartupPhase::kRefreshDone)] = 1234567890123;
  EXPECT_EQ(StartupPhaseReport(ticks),
            "process_started 100\nlayout_built 250\nrefresh_done 1234567890123\n");
}

TEST(StartupPhaseReportTest, EveryPhaseHasItsOwnName) {
  StartupPhaseTicks ticks{};
  ticks.fill(7);
  EXPECT_EQ(StartupPhaseReport(ticks),
            "process_started 7\nskin_written 7\narchive_opened 7\nlayout_built 7\n"
            "images_decoded 7\nfirst_frame 7\nrefresh_done 7\n");
}

}  // namespace
}  // namespace shell
