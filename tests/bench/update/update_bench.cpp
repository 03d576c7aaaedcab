// Times one whole update (download, check, install) from an address into a
// game folder until the launcher starts, and until the run's end, and prints
// the times and the process's peak working set. With
// SHA256 the package is checked against it, as a signed manifest has it be.
//   update_bench.exe PACKAGE_URL GAME_FOLDER\ LABEL [SHA256]
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/update_run.h"

namespace {

class TallyReporter : public core::UpdateReporter {
 public:
  void ShowTips(const std::string& text) override { lastTips = text; }
  void SetProgress(int, int) override { ++progressCalls; }
  void ShowVersion(const std::string&) override {}
  void SetUpdateNeeded(bool) override {}
  void Finished(core::UpdateOutcome outcome) override {
    installed = outcome == core::UpdateOutcome::kInstalled;
  }

  std::string lastTips;
  long progressCalls = 0;
  bool installed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: update_bench PACKAGE_URL GAME_FOLDER\\ LABEL [SHA256]\n");
    return 2;
  }
  core::UpdateJob job;
  job.gameDirectory = argv[2];
  job.manifest.version = "bench";
  job.manifest.fileName = "Lodestar.zip";
  job.manifest.downloadLink = argv[1];
  if (argc == 5) job.manifest.sha256 = argv[4];
  TallyReporter reporter;
  const std::atomic<bool> cancel{false};
  // These load on first use. In the updater the window has fetched the
  // manifest and checked its signature with them before any update runs, so
  // the run finds them loaded.
  ::LoadLibraryA("wininet.dll");
  ::LoadLibraryA("bcrypt.dll");
  const auto start = std::chrono::steady_clock::now();
  // The player can go on once the launcher starts; the replaced copy is
  // deleted after that, so the run's end is printed apart.
  auto launched = start;
  core::RunUpdate(
      job, reporter, cancel,
      [&launched](const std::string&) {
        launched = std::chrono::steady_clock::now();
        return true;
      },
      std::chrono::milliseconds(0));
  const auto finished = std::chrono::steady_clock::now();
  const std::chrono::duration<double> seconds = launched - start;
  const std::chrono::duration<double> finishedSeconds = finished - start;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  std::printf(
      "%s installed=%d seconds=%.3f finished_seconds=%.3f peak_working_set_kib=%lu "
      "progress_calls=%ld\n",
      argv[3], reporter.installed ? 1 : 0, seconds.count(), finishedSeconds.count(),
      static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024), reporter.progressCalls);
  return reporter.installed ? 0 : 1;
}
