// Times one whole update (download, check, install) from an address into a
// game folder until the launcher starts, and until the run's end, and prints
// the times, the process's peak working set and the bytes the run leaves on
// the disk until the next start (the replaced copy and the journal). With
// SHA256 the package is checked against it, as a signed manifest has it be.
// With --check it times instead what the next start does with that: the check
// of the installed files, which deletes the replaced copy. With --manifest the
// run is the one that manifest describes, deltas and all. The time the
// download had taken (the delta's, or the package's) is printed too.
//   update_bench.exe PACKAGE_URL GAME_FOLDER\ LABEL [SHA256]
//   update_bench.exe --check GAME_FOLDER\ LABEL
//   update_bench.exe --manifest MANIFEST_URL GAME_FOLDER\ LABEL
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/delta_update.h"
#include "core/game_files.h"
#include "core/update_run.h"
#include "update/install/install_journal.h"
#include "update/install/staged_install.h"
#include "update/install/working_folders.h"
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

// The bytes of every file at or below path.
std::uint64_t BytesBelow(const std::string& path) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  ::FindClose(search);
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }
  std::uint64_t total = 0;
  const HANDLE inside = ::FindFirstFileA((path + "\\*").c_str(), &found);
  if (inside == INVALID_HANDLE_VALUE) return 0;
  do {
    if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
      total += BytesBelow(path + "\\" + found.cFileName);
    }
  } while (::FindNextFileA(inside, &found));
  ::FindClose(inside);
  return total;
}

const char* CheckText(update::InstallCheck result) {
  switch (result) {
    case update::InstallCheck::kNothingToCheck:
      return "nothing";
    case update::InstallCheck::kNewKept:
      return "kept";
    case update::InstallCheck::kOldPutBack:
      return "put-back";
    case update::InstallCheck::kLeft:
      return "left";
    case update::InstallCheck::kSetAside:
      return "set-aside";
  }
  return "?";
}

int Check(const std::string& gameDirectory, const char* label) {
  const std::string addons = gameDirectory + core::kAddOnsFolder;
  const auto start = std::chrono::steady_clock::now();
  const update::InstallCheck result = update::CheckFinishedInstall(addons);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%s check=%s check_seconds=%.3f\n", label, CheckText(result), seconds.count());
  return result == update::InstallCheck::kNewKept ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return Check(argv[2], argv[3]);
  const bool fromManifest = argc == 5 && std::strcmp(argv[1], "--manifest") == 0;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: update_bench PACKAGE_URL GAME_FOLDER\\ LABEL [SHA256]\n"
                 "       update_bench --check GAME_FOLDER\\ LABEL\n"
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
  // The player can go on once the launcher starts.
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
  const std::chrono::duration<double> downloadedSeconds =
      reporter.downloaded.value_or(start) - start;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  const std::string addons = job.gameDirectory + core::kAddOnsFolder;
  const std::uint64_t kept = BytesBelow(addons + update::kBackupFolderName) +
                             BytesBelow(addons + update::kJournalFileName);
  std::printf(
      "%s installed=%d seconds=%.3f finished_seconds=%.3f downloaded_seconds=%.3f "
      "peak_working_set_kib=%lu progress_calls=%ld kept_bytes=%llu\n",
      argv[3], reporter.installed ? 1 : 0, seconds.count(), finishedSeconds.count(),
      downloadedSeconds.count(), static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024),
      reporter.progressCalls, static_cast<unsigned long long>(kept));
  return reporter.installed ? 0 : 1;
}
