/*
 * Turns the recorded counter values into report text, matching value and name by index.
 */
#include "shell/startup_phases.h"

namespace shell {

namespace {

// Must keep StartupPhase's order; a count raised without a name here would leave a null pointer to
// append.
constexpr std::array<const char*, kStartupPhaseCount> kPhaseNames = {
    "process_started", "skin_written", "archive_opened", "layout_built",
    "images_decoded",  "first_frame",  "refresh_done",
};

}  // namespace

std::string StartupPhaseReport(const StartupPhaseTicks& ticks) {
  std::string report;
  for (int phase = 0; phase < kStartupPhaseCount; ++phase) {
    if (ticks[phase] == 0) continue;
    report += kPhaseNames[phase];
    report += ' ';
    report += std::to_string(ticks[phase]);
    report += '\n';
  }
  return report;
}

}  // namespace shell
