// What the self-update adds to a start with nothing to update, call for call
// as start-up makes them (shell/main_win.cpp): the two environment lookups
// that tell a player's start from a new copy's, the log's first line, the
// program's own path, the look for what an earlier self-update left once the
// window is up, and the manifest's offer weighed when the refresh is done,
// here a manifest that offers the running version. Prints the median and the
// slowest of N rounds in microseconds.
//   self_update_start_cost.exe [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/diagnostic_log.h"
#include "update/self/self_update.h"
#include "update/self/self_update_win.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  char temp[MAX_PATH] = {};
  ::GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "lodestar-start-cost\\";
  ::CreateDirectoryA(folder.c_str(), nullptr);
  common::StartDiagnosticLog(folder);
  update::Manifest manifest;
  manifest.signatureVerified = true;
  manifest.updater[update::kUpdaterMachine] = {
      "1.0.0", "http://127.0.0.1:1/LodestarUpdater.exe", std::string(64, 'a'), 4000000, {}};
  std::vector<double> took;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const bool selfTest = update::EnvironmentValue(update::kSelfTestVariable).has_value();
    const bool finish = update::EnvironmentValue(update::kFinishSwapVariable).has_value();
    common::LogEvent("start", std::string("LodestarUpdater 1.0.0 ") + update::kUpdaterMachine);
    const auto program = update::RunningProgramPath();
    const auto ownStart = update::TimeSinceProcessStart();
    const bool allowed = update::RemoveSelfUpdateLeftovers(update::PathsBeside(*program));
    const auto choice = update::ChooseOffer(manifest, update::kUpdaterMachine, "1.0.0", {});
    took.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (selfTest || finish || !allowed || choice != update::OfferChoice::kNotNewer ||
        ownStart.count() < 0) {
      std::fprintf(stderr, "not a start with nothing to update\n");
      return 1;
    }
  }
  common::StartDiagnosticLog("");
  ::DeleteFileA((folder + common::kDiagnosticLogName).c_str());
  ::RemoveDirectoryA(folder.c_str());
  std::sort(took.begin(), took.end());
  std::printf("self-update's start-up calls: median %.1f us, slowest %.1f us over %d rounds\n",
              took[took.size() / 2], took.back(), rounds);
  return 0;
}
