// Times one whole update (download, check, install) from an address into a
// game folder until the launcher starts, and until the run's end, and prints
// the times and the process's peak working set. With
// SHA256 the package is checked against it, as a signed manifest has it be.
// With --manifest the run is the one that manifest describes, deltas and all.
// The time the download had taken (the delta's, or the package's) is printed
// too.
//   update_bench.exe PACKAGE_URL GAME_FOLDER\ LABEL [SHA256]
//   update_bench.exe --manifest MANIFEST_URL GAME_FOLDER\ LABEL
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/delta_update.h"
#include "core/update_run.h"
#include "update/transfer/manifest_fetch.h"

namespace {

class TallyReporter : public core::UpdateReporter {
 public:
  void ShowTips(const std::string& text) override { lastTips = text; }
  // A delta's download fills half of its bar, a package's all of it.
  void SetProgress(int value, int maximum) override {
    ++progressCalls;
    const bool delta = maximum == core::kDeltaBarMaximum;
    if (!downloaded && (delta ? value >= maximum / 2 : value >= maximum)) {
      downloaded = std::chrono::steady_clock::now();
    }
  }
  void ShowVersion(const std::string&) override {}
  void SetUpdateNeeded(bool) override {}
  void Finished(core::UpdateOutcome outcome) override {
    installed = outcome == core::UpdateOutcome::kInstalled;
  }

  std::string lastTips;
  long progressCalls = 0;
  bool installed = false;
  std::optional<std::chrono::steady_clock::time_point> downloaded;
};

}  // namespace

int main(int argc, char** argv) {
  const bool fromManifest = argc == 5 && std::strcmp(argv[1], "--manifest") == 0;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: update_bench PACKAGE_URL GAME_FOLDER\\ LABEL [SHA256]\n"
                 "       update_bench --manifest MANIFEST_URL GAME_FOLDER\\ LABEL\n");
    return 2;
  }
  if (fromManifest) ++argv;
  core::UpdateJob job;
  job.gameDirectory = argv[2];
  if (fromManifest) {
    const auto manifest = update::FetchManifestFrom(argv[1]);
    if (!manifest) {
      std::fprintf(stderr, "no manifest at %s\n", argv[1]);
      return 2;
    }
    job.manifest = *manifest;
  } else {
    job.manifest.version = "bench";
    job.manifest.fileName = "Lodestar.zip";
    job.manifest.downloadLink = argv[1];
    if (argc == 5) job.manifest.sha256 = argv[4];
  }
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
      [&launched](const std::string&) { launched = std::chrono::steady_clock::now(); },
      std::chrono::milliseconds(0));
  const auto finished = std::chrono::steady_clock::now();
  const std::chrono::duration<double> seconds = launched - start;
  const std::chrono::duration<double> finishedSeconds = finished - start;
  const std::chrono::duration<double> downloadedSeconds =
      reporter.downloaded.value_or(start) - start;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  std::printf(
      "%s installed=%d seconds=%.3f finished_seconds=%.3f downloaded_seconds=%.3f "
      "peak_working_set_kib=%lu progress_calls=%ld\n",
      argv[3], reporter.installed ? 1 : 0, seconds.count(), finishedSeconds.count(),
      downloadedSeconds.count(), static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024),
      reporter.progressCalls);
  return reporter.installed ? 0 : 1;
}
