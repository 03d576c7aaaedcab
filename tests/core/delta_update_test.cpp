// Updates from a delta through the update run: what it installs is what the
// package installs, and whatever goes wrong with the delta, the package
// installs in the same run.
#include "core/delta_update.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "core/texts.h"
#include "core/update_run.h"
#include "update/install/delta_install.h"
#include "update/install/entry_names.h"
#include "update/install/install_journal.h"
#include "update/install/staged_install.h"
#include "update/install/working_folders.h"
#include "update/install/zip_reader.h"
#include "update/trust/manifest.h"
#include "update/trust/sha256.h"
#include "tests/support/import_hook_win.h"
#include "tests/support/test_support.h"
#include "tests/update/update_test_helpers.h"

namespace core {
namespace {

using namespace std::chrono_literals;

std::string Published(const std::string& name) { return PackageBytes("deltas/" + name); }

class Reporter : public UpdateReporter {
 public:
  void ShowTips(const std::string& text) override { Add("ShowTips(" + text + ")"); }
  void SetProgress(int value, int maximum) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.push_back({value, maximum});
  }
  void ShowVersion(const std::string& text) override { Add("ShowVersion(" + text + ")"); }
  void SetUpdateNeeded(bool needed) override { Add(needed ? "Needed(1)" : "Needed(0)"); }
  void Finished(UpdateOutcome outcome) override {
    Add(outcome == UpdateOutcome::kInstalled   ? "Finished(installed)"
        : outcome == UpdateOutcome::kCancelled ? "Finished(cancelled)"
                                               : "Finished(failed)");
  }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::pair<int, int>> progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::pair<int, int>> progress_;
};

// Unpacks a release as its install puts it in place.
void InstallRelease(const std::string& addons, const std::string& package) {
  const std::string local = addons + "release.zip";
  CreateFolders(addons);
  ASSERT_TRUE(WriteFileBytes(local, Published(package)));
  {
    update::ZipReader zip(local);
    ASSERT_TRUE(zip.opened());
    for (int i = 0; i < zip.entryCount(); ++i) {
      const auto path = update::InstallPathOfEntry(zip.entry(i).name, zip.entry(i).attributes);
      ASSERT_TRUE(path);
      CreateFolders(addons + update::ParentOf(*path));
      ASSERT_EQ(zip.Extract(i, addons + *path), 0);
    }
  }
  ::DeleteFileA(local.c_str());
}

// A game with release 1.0.0 installed and a file of the player's in the
// addon's folder, offered 2.0.1 by the manifest publish wrote, whose package
// and delta this test server serves.
struct DeltaGame {
  ScratchDir dir;
  std::string addons = dir.path() + "Interface\\AddOns\\";
  UpdateJob job;
  Reporter reporter;
  std::atomic<bool> cancel{false};
  std::string packagePath;
  std::string deltaPath;

  explicit DeltaGame(const std::string& delta = "Lodestar_1.0.0_2.0.1.delta") {
    InstallRelease(addons, "Lodestar-1.0.0.zip");
    WriteFileBytes(addons + "Lodestar\\SavedNotes.lua", "-- the player's\r\n");
    job.gameDirectory = dir.path();
    job.manifest = *update::ParseManifest(Published("version.txt"));
    static std::atomic<int> counter{0};
    const std::string folder =
        "delta/" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    packagePath = "/" + folder + "/Lodestar-2.0.1.zip";
    deltaPath = "/" + folder + "/" + delta;
    ServeFile(packagePath.substr(1), Published("Lodestar-2.0.1.zip"));
    const std::string deltaBytes = Published(delta);
    ServeFile(deltaPath.substr(1), deltaBytes);
    job.manifest.downloadLink = TestServerUrl() + packagePath;
    update::ManifestDelta& offered = job.manifest.deltas.at(0);
    offered.downloadLink = TestServerUrl() + deltaPath;
    // A spoiled delta is the manifest's own: only what is inside it is wrong.
    offered.sha256 = update::Sha256Hex(deltaBytes);
    offered.size = deltaBytes.size();
  }

  void Run() {
    update::RetryPolicy quick;
    quick.pauses = {10ms, 20ms, 40ms};
    quick.stallLimit = 1500ms;
    RunUpdate(
        job, reporter, cancel,
        [this](const std::string& p) {
          reporter.Add("Start(" + p + ")");
          return true;
        },
        0ms, quick);
  }

  std::vector<std::string> success() const {
    return {std::string("ShowTips(") + kUpdating + ")",
            "Needed(0)",
            std::string("ShowVersion(") + kCurrentVersionPrefix + "2.0.1)",
            std::string("ShowTips(") + kUpdatedStartingLauncher + ")",
            "Start(" + dir.path() + "World of Warcraft Launcher.exe)",
            std::string("ShowTips(") + kClickToStartGame + ")",
            "Finished(installed)"};
  }
};

void ExpectNothingOfTheRunLeft(const DeltaGame& game) {
  // An install leaves its files to the next start's check, which keeps them.
  if (update::HasInstallToCheck(game.addons)) {
    EXPECT_EQ(update::CheckFinishedInstall(game.addons), update::InstallCheck::kNewKept);
  }
  for (const std::string& name :
       {std::string(update::kDeltaFileName), std::string("Lodestar-2.0.1.zip"),
        std::string(update::kJournalFileName), std::string(update::kStagingFolderName),
        std::string(update::kBackupFolderName)}) {
    EXPECT_EQ(::GetFileAttributesA((game.addons + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
  }
}

// The bar's fill, as a share, never goes back, and ends full.
void ExpectTheBarOnlyGrows(const std::vector<std::pair<int, int>>& progress) {
  ASSERT_FALSE(progress.empty());
  double shown = 0;
  for (const auto& [value, maximum] : progress) {
    ASSERT_GT(maximum, 0);
    const double share = static_cast<double>(value) / maximum;
    EXPECT_GE(share, shown) << value << " of " << maximum;
    shown = share;
  }
  EXPECT_EQ(progress.back().first, progress.back().second);
}

std::string RunLog(const std::function<void()>& run) {
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  run();
  common::StartDiagnosticLog("");
  return ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
}

// A tree built from a delta is read back at the next start as a package's
// is: a file a power cut left empty brings the old addon back whole.
TEST(DeltaUpdate, AFileAPowerCutEmptiedBringsTheOldAddonBackAtTheNextStart) {
  DeltaGame game;
  const auto old = SnapshotTree(game.addons);
  game.Run();
  ASSERT_EQ(game.reporter.events(), game.success());
  ASSERT_TRUE(WriteFileBytes(game.addons + "Lodestar\\Lodestar.toc", ""));
  EXPECT_EQ(update::CheckFinishedInstall(game.addons), update::InstallCheck::kOldPutBack);
  EXPECT_EQ(SnapshotTree(game.addons), old);
}

TEST(DeltaFromInstalled, IsTheOneFromTheSameVersionInNaturalOrder) {
  update::Manifest manifest;
  manifest.deltas = {{"1.9", "a", "", 1}, {"1.10", "b", "", 2}, {"1.10", "c", "", 3}};
  EXPECT_EQ(DeltaFromInstalled(manifest, "1.10")->downloadLink, "b");
  EXPECT_EQ(DeltaFromInstalled(manifest, "1.010")->downloadLink, "b");
  EXPECT_EQ(DeltaFromInstalled(manifest, "1.9")->downloadLink, "a");
  EXPECT_FALSE(DeltaFromInstalled(manifest, "1.1"));
  EXPECT_FALSE(DeltaFromInstalled(manifest, "1.10.0"));
  EXPECT_FALSE(DeltaFromInstalled(manifest, "0"));
}

TEST(DeltaUpdate, InstallsWhatThePackageInstallsAndDownloadsOnlyTheDelta) {
  DeltaGame fromDelta, fromPackage;
  fromPackage.job.manifest.deltas.clear();
  fromDelta.Run();
  fromPackage.Run();
  EXPECT_EQ(fromDelta.reporter.events(), fromDelta.success());
  EXPECT_EQ(fromPackage.reporter.events(), fromPackage.success());
  // Each read back whole by the next start's check, as the installed files
  // its journal lists.
  ExpectNothingOfTheRunLeft(fromDelta);
  ExpectNothingOfTheRunLeft(fromPackage);
  const auto tree = SnapshotTree(fromDelta.addons);
  EXPECT_EQ(tree, SnapshotTree(fromPackage.addons));
  // Changed, unchanged, added; the removed file and the player's stay, as
  // with any package.
  EXPECT_NE(tree.at("Lodestar\\Lodestar.toc").bytes.find("## Version: 2.0.1"), std::string::npos);
  EXPECT_NE(tree.at("Lodestar\\core.lua").bytes.find("local changed = true"), std::string::npos);
  std::string added;
  for (int i = 0; i < 20; ++i) added += "-- new in 2.0.1\r\n";
  EXPECT_EQ(tree.at("Lodestar\\added\\new.lua").bytes, added);
  EXPECT_EQ(tree.at("Lodestar\\SavedNotes.lua").bytes, "-- the player's\r\n");
  EXPECT_EQ(tree.count("Lodestar\\removed.lua"), 1u);
  EXPECT_EQ(tree.at("Lodestar_Options\\options.lua").bytes, "-- options\r\n");
  EXPECT_EQ(CountRequests(fromDelta.deltaPath), 1);
  EXPECT_EQ(CountRequests(fromDelta.packagePath), 0);
  EXPECT_EQ(CountRequests(fromPackage.deltaPath), 0);
  ExpectTheBarOnlyGrows(fromDelta.reporter.progress());
  // The download, then the build: the bar passes its middle on the way.
  const auto progress = fromDelta.reporter.progress();
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const std::pair<int, int>& p) {
    return p.first > p.second / 2 && p.first < p.second;
  }));
  EXPECT_EQ(progress.back().second, kDeltaBarMaximum);
  ExpectNothingOfTheRunLeft(fromDelta);
}

struct FallBackCase {
  const char* name;
  const char* delta;
  // Applied to both games alike: what the player did, or what the manifest says.
  std::function<void(DeltaGame&)> change;
  const char* logged;
};

class DeltaFallBackTest : public testing::TestWithParam<FallBackCase> {};

// One click, one update: the package installs in the same run, exactly as it
// does without any delta, and nothing comes from the delta.
TEST_P(DeltaFallBackTest, InstallsThePackageInTheSameRun) {
  const FallBackCase& c = GetParam();
  DeltaGame fromDelta(c.delta), fromPackage;
  fromPackage.job.manifest.deltas.clear();
  c.change(fromDelta);
  c.change(fromPackage);
  const std::string log = RunLog([&] { fromDelta.Run(); });
  fromPackage.Run();
  EXPECT_EQ(fromDelta.reporter.events(), fromDelta.success());
  ExpectNothingOfTheRunLeft(fromDelta);
  ExpectNothingOfTheRunLeft(fromPackage);
  EXPECT_EQ(SnapshotTree(fromDelta.addons), SnapshotTree(fromPackage.addons));
  EXPECT_EQ(CountRequests(fromDelta.packagePath), 1);
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  EXPECT_FALSE(update::PathIsFile(fromDelta.dir.path() + "Interface\\escaped.lua"));
  ExpectTheBarOnlyGrows(fromDelta.reporter.progress());
  ExpectNothingOfTheRunLeft(fromDelta);
}

const auto kNoChange = [](DeltaGame&) {};

INSTANTIATE_TEST_SUITE_P(
    Faults, DeltaFallBackTest,
    testing::Values(
        FallBackCase{"player_changed_a_base_file", "Lodestar_1.0.0_2.0.1.delta",
                     [](DeltaGame& game) {
                       WriteFileBytes(game.addons + "Lodestar\\core.lua", "-- my own core\r\n");
                     },
                     "is not the file the delta was made from"},
        FallBackCase{"player_removed_an_unchanged_file", "Lodestar_1.0.0_2.0.1.delta",
                     [](DeltaGame& game) {
                       ::DeleteFileA((game.addons + "Lodestar\\unchanged.lua").c_str());
                     },
                     "is missing: the delta was made from it"},
        FallBackCase{"digest_differs", "Lodestar_1.0.0_2.0.1.delta",
                     [](DeltaGame& game) {
                       if (!game.job.manifest.deltas.empty()) {
                         game.job.manifest.deltas[0].sha256 = update::Sha256Hex("other");
                       }
                     },
                     "is not the manifest's: the package instead"},
        FallBackCase{"corrupt_patch", "corrupt_patch.delta", kNoChange, "cannot be made from"},
        FallBackCase{"index_names_a_file_outside", "outside.delta", kNoChange,
                     "../escaped.lua is no file a package installs"},
        FallBackCase{"index_names_the_staging_folder", "staging.delta", kNoChange,
                     "lands in a working folder"},
        FallBackCase{"patch_makes_another_digest", "wrong_output.delta", kNoChange,
                     "not the index's"},
        FallBackCase{"delta_only_from_another_version", "Lodestar_1.0.0_2.0.1.delta",
                     [](DeltaGame& game) {
                       if (!game.job.manifest.deltas.empty()) {
                         game.job.manifest.deltas[0].from = "0.9";
                       }
                     },
                     "none from version 1.0.0: the package"},
        FallBackCase{"delta_not_found", "Lodestar_1.0.0_2.0.1.delta",
                     [](DeltaGame& game) {
                       if (!game.job.manifest.deltas.empty()) {
                         game.job.manifest.deltas[0].downloadLink += ".missing";
                       }
                     },
                     "cannot be downloaded: the package instead"}),
    [](const testing::TestParamInfo<FallBackCase>& info) { return info.param.name; });

// Raises cancel from within the creation of the cancelAt-th file below the
// staging folder, so that the close falls amid the build.
class CloserWithinTheBuild : public HookedCalls<CloserWithinTheBuild> {
 public:
  CloserWithinTheBuild(const DeltaGame& game, std::atomic<bool>& cancel, int cancelAt)
      : staging_(common::AnsiToLowerCase(game.addons + update::kStagingFolderName + "\\")),
        cancel_(cancel),
        cancelAt_(cancelAt) {}

  bool installed() const { return hook_.installed(); }
  int created() const { return created_; }

 private:
  static HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    CloserWithinTheBuild& self = active();
    if (name != nullptr && (disposition == CREATE_NEW || disposition == CREATE_ALWAYS) &&
        common::AnsiToLowerCase(name).rfind(self.staging_, 0) == 0 && !self.cancel_.load() &&
        ++self.created_ == self.cancelAt_) {
      self.cancel_ = true;
    }
    return self.hook_.original()(name, access, share, security, disposition, flags, model);
  }

  const std::string staging_;
  std::atomic<bool>& cancel_;
  const int cancelAt_;
  std::atomic<int> created_{0};
  ImportHook<decltype(::CreateFileA)> hook_{"kernel32.dll", "CreateFileA", &Create};
};

class CancelDuringTheBuildTest : public testing::TestWithParam<int> {};

TEST_P(CancelDuringTheBuildTest, LeavesTheAddonAsItWas) {
  DeltaGame game;
  const auto before = SnapshotTree(game.addons);
  {
    CloserWithinTheBuild closer(game, game.cancel, GetParam());
    ASSERT_TRUE(closer.installed());
    game.Run();
    EXPECT_EQ(closer.created(), GetParam()) << "the close came during the build";
  }
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{std::string("ShowTips(") + kUpdating + ")",
                                      "Finished(cancelled)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  EXPECT_EQ(CountRequests(game.packagePath), 0);
  ExpectNothingOfTheRunLeft(game);
}

// The first file built, one amid them, and the last of the 7.
INSTANTIATE_TEST_SUITE_P(AtTheFile, CancelDuringTheBuildTest, testing::Values(1, 4, 7));

}  // namespace
}  // namespace core
