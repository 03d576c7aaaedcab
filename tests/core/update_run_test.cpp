#include "core/update_run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "core/installed_version.h"
#include "core/texts.h"
#include "update/install/folders.h"
#include "update/trust/manifest.h"
#include "update/transfer/manifest_fetch.h"
#include "update/trust/sha256.h"
#include "update/install/staged_install.h"
#include "tests/support/import_hook_win.h"
#include "tests/support/test_support.h"
#include "tests/update/update_test_helpers.h"

namespace core {
namespace {

using update::FetchManifestFrom;
using update::kBackupFolderName;
using update::kStagingFolderName;
using update::ParseManifest;
using update::Sha256Hex;

using namespace std::chrono_literals;

// Everything a run tells the window, and the programs it starts, in order.
class RecordingReporter : public UpdateReporter {
 public:
  void ShowTips(const std::string& text) override { Add("ShowTips(" + text + ")"); }
  void SetProgress(int value, int maximum) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_.push_back({value, maximum});
  }
  void ShowVersion(const std::string& text) override { Add("ShowVersion(" + text + ")"); }
  void SetUpdateNeeded(bool needed) override {
    Add(needed ? "SetUpdateNeeded(1)" : "SetUpdateNeeded(0)");
  }
  void Finished(UpdateOutcome outcome) override {
    switch (outcome) {
      case UpdateOutcome::kInstalled:
        return Add("Finished(installed)");
      case UpdateOutcome::kNetworkFailed:
        return Add("Finished(network)");
      case UpdateOutcome::kDamaged:
        return Add("Finished(damaged)");
      case UpdateOutcome::kCancelled:
        return Add("Finished(cancelled)");
    }
  }
  void Start(const std::string& program) { Add("Start(" + program + ")"); }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::pair<int, int>> progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  std::chrono::steady_clock::time_point lastEventTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.back();
  }
  std::chrono::steady_clock::time_point timeOf(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (events_[i] == event) return times_[i];
    }
    return {};
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    times_.push_back(std::chrono::steady_clock::now());
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::vector<std::pair<int, int>> progress_;
};

const std::string kUpdating = "ShowTips(更新中，请稍后)";
const std::string kNetworkFailure = "ShowTips(网络连接失败，请重试！)";
const std::string kDamaged = "ShowTips(插件包错误，请重试)";
const std::string kRetryingTips = std::string("ShowTips(") + core::kRetrying + ")";

struct Game {
  ScratchDir dir;
  // subfolder: a folder below the scratch folder to act as the game folder.
  explicit Game(const std::string& subfolder = "") : folder(dir.path() + subfolder) {
    WriteInstalledAddon(addons);
    job.gameDirectory = folder;
    job.manifest.version = "2.0.1";
    job.manifest.fileName = "Lodestar.zip";
  }

  // Serves the package under a name of this game's own and points the manifest
  // at it; a flaky server's swap fault serves secondVersion instead.
  void Serve(const std::string& bytes, const std::string& fault = "",
             const std::string& secondVersion = "") {
    static std::atomic<int> counter{0};
    const std::string name =
        "run/" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".zip";
    ServeFile(name, bytes);
    if (!secondVersion.empty()) ServeFile(name + ".v2", secondVersion);
    job.manifest.downloadLink = TestServerUrl() + fault + "/" + name;
  }

  void Run(std::chrono::milliseconds pause = 300ms) {
    update::RetryPolicy quick;
    quick.pauses = {10ms, 20ms, 40ms};
    quick.stallLimit = 1500ms;
    RunUpdate(
        job, reporter, cancel, [this](const std::string& p) { reporter.Start(p); }, pause, quick);
  }

  std::string launcher() const { return folder + "World of Warcraft Launcher.exe"; }

  std::string folder;
  std::string addons = folder + "Interface\\AddOns\\";
  UpdateJob job;
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
};

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ExpectNothingLeftBehind(const Game& game) {
  EXPECT_FALSE(Exists(game.addons + "Lodestar.zip"));
  EXPECT_FALSE(Exists(game.addons + update::kJournalFileName));
  EXPECT_FALSE(Exists(game.addons + kStagingFolderName));
  EXPECT_FALSE(Exists(game.addons + kBackupFolderName));
}

// What an install leaves for the next start: the journal awaiting the check
// of the new files and the replaced copy of version 1.0.0, when there was
// one; the next start checks the files, keeps them and leaves nothing behind.
void ExpectTheNextStartKeepsTheUpdate(const Game& game, bool overAnInstalledCopy = true) {
  EXPECT_FALSE(Exists(game.addons + "Lodestar.zip"));
  EXPECT_TRUE(update::HasInstallToCheck(game.addons));
  EXPECT_EQ(ReadFileBytes(game.addons + kBackupFolderName + "\\Lodestar\\Lodestar.toc")
                    .find("## Version: 1.0.0") != std::string::npos,
            overAnInstalledCopy);
  const auto installed = SnapshotTree(game.addons + "Lodestar\\");
  EXPECT_EQ(update::CheckFinishedInstall(game.addons), update::InstallCheck::kNewKept);
  EXPECT_EQ(SnapshotTree(game.addons + "Lodestar\\"), installed);
  ExpectNothingLeftBehind(game);
}

std::vector<std::string> SuccessEvents(const Game& game) {
  return {kUpdating,
          "SetUpdateNeeded(0)",
          "ShowVersion(当前版本：2.0.1)",
          "ShowTips(更新完成，启动游戏中)",
          "Start(" + game.launcher() + ")",
          "ShowTips(点击开始运行启动游戏)",
          "Finished(installed)"};
}

TEST(RunUpdate, SuccessfulUpdateInstallsStartsTheLauncherAndPauses) {
  Game game;
  const std::string package = PackageBytes("infozip_addon.zip");
  game.Serve(package);
  game.Run(400ms);
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  EXPECT_GE(game.reporter.lastEventTime() - game.reporter.timeOf("Start(" + game.launcher() + ")"),
            350ms);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\kept.lua"), "-- not in any package\r\n");
  const auto progress = game.reporter.progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(),
            std::make_pair(static_cast<int>(package.size()), static_cast<int>(package.size())));
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_NE(progress[i], progress[i - 1]);
  ExpectTheNextStartKeepsTheUpdate(game);
}

TEST(RunUpdate, BodyWithoutContentLengthStillUpdatesAndFillsTheBar) {
  Game game;
  const std::string package = PackageBytes("python_addon.zip");
  game.Serve(package, "/nolength");
  game.Run();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  EXPECT_EQ(game.reporter.progress(),
            (std::vector<std::pair<int, int>>{
                {static_cast<int>(package.size()), static_cast<int>(package.size())}}));
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\Locales\\zhCN.lua"),
            "-- written with backslashes\r\n");
  ExpectTheNextStartKeepsTheUpdate(game);
}

TEST(RunUpdate, MissingAddOnsFolderIsCreated) {
  Game game;
  RemoveTree(game.dir.path() + "Interface");
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  EXPECT_TRUE(Exists(game.addons + "Lodestar\\media\\icon.tga"));
}

TEST(RunUpdate, GameFolderNamedWithCharactersEndingInTheBackslashByteIsUpdated) {
  // 淺禱\籠: each character's second byte is that of "\"; the AddOns folder
  // is missing, so every folder of the path is made.
  Game game("\x9C\x5C\xB6\x5C\\\xBB\x5C\\");
  RemoveTree(game.folder + "Interface");
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  EXPECT_TRUE(Exists(game.addons + "Lodestar\\media\\icon.tga"));
  // No folder for a part of a character.
  const auto top = update::ListFolder(game.dir.path());
  ASSERT_TRUE(top && top->size() == 1u);
  EXPECT_EQ(top->front().name, "\x9C\x5C\xB6\x5C");
  const auto below = update::ListFolder(game.dir.path() + "\x9C\x5C\xB6\x5C");
  ASSERT_TRUE(below && below->size() == 1u);
  EXPECT_EQ(below->front().name, "\xBB\x5C");
  ExpectTheNextStartKeepsTheUpdate(game, false);
}

TEST(RunUpdate, MatchingDigestInEitherCaseInstalls) {
  Game game;
  const std::string package = PackageBytes("infozip_addon.zip");
  std::string digest = Sha256Hex(package);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  game.job.manifest.sha256 = digest;
  game.Serve(package);
  game.Run();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
}

TEST(RunUpdate, PackageNameIsReducedToItsLastPart) {
  Game game;
  game.job.manifest.fileName = "..\\..\\../Lodestar.zip";
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  ExpectTheNextStartKeepsTheUpdate(game);
}

struct FailedDownloadCase {
  const char* fault;
  int retries;          // how often the status line says it tries again
  bool dataAfterRetry;  // each attempt after a retry receives bytes before it breaks
};

class FailedDownloadRunTest : public testing::TestWithParam<FailedDownloadCase> {};

TEST_P(FailedDownloadRunTest, ReportsTheNetworkAfterTheLastAttemptAndChangesNothing) {
  Game game;
  game.Serve(PackageBytes("infozip_addon.zip"), GetParam().fault);
  const auto before = SnapshotTree(game.addons);
  game.Run();
  std::vector<std::string> expected{kUpdating};
  for (int retry = 0; retry < GetParam().retries; ++retry) {
    expected.push_back(kRetryingTips);
    // The status line goes back once the network brings bytes again.
    if (GetParam().dataAfterRetry) expected.push_back(kUpdating);
  }
  expected.insert(expected.end(), {kNetworkFailure, "Finished(network)"});
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedDownloadRunTest,
    testing::Values(FailedDownloadCase{"/status/404", 0, false},
                    FailedDownloadCase{"/status/500", 3, false},
                    FailedDownloadCase{"/short", 3, true}, FailedDownloadCase{"/reset", 3, true},
                    FailedDownloadCase{"/flaky/cutpct=10,times=all", 3, true}));

TEST(RunUpdate, PackageOfAnotherLengthThanTheManifestNamesIsRefusedAtOnce) {
  Game game;
  const std::string package = PackageBytes("infozip_addon.zip");
  game.job.manifest.size = package.size() + 1;
  game.Serve(package);
  const auto before = SnapshotTree(game.addons);
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
}

TEST(RunUpdate, DownloadCutOnceIsResumedAndInstalled) {
  Game game;
  const std::string package = PackageBytes("infozip_addon.zip");
  game.job.manifest.sha256 = Sha256Hex(package);
  game.Serve(package, "/flaky/cutpct=50");
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  game.Run();
  common::StartDiagnosticLog("");
  auto expected = SuccessEvents(game);
  expected.insert(expected.begin() + 1, {kRetryingTips, kUpdating});
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  ExpectTheNextStartKeepsTheUpdate(game);
  // The log names both attempts: where the first broke off and where the second went on.
  const std::string log = ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
  const std::string half = std::to_string(package.size() * 50 / 100);
  const std::string whole = std::to_string(package.size());
  EXPECT_NE(
      log.find("attempt 1 of 4: body cut at " + half + " of " + whole + " bytes; next in 10 ms"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("attempt 2 of 4: resumed at " + half + " of " + whole + " bytes, complete"),
            std::string::npos)
      << log;
}

struct BrokenDownloadDigestCase {
  const char* name;
  const char* fault;
  const char* digestOf;  // "first", "second" or "other": the package the manifest names
  bool installs;
};

class BrokenDownloadDigestTest : public testing::TestWithParam<BrokenDownloadDigestCase> {};

// The package is hashed as it is written: after a resume the digest must
// cover the kept bytes and the rest, after a restart the new file alone.
TEST_P(BrokenDownloadDigestTest, InstallsOnlyAPackageWithTheManifestsDigest) {
  const BrokenDownloadDigestCase& c = GetParam();
  Game game;
  const std::string first = PackageBytes("infozip_addon.zip");
  const std::string second = PackageBytes("python_addon.zip");
  const std::string digestOf = c.digestOf;
  game.job.manifest.sha256 = Sha256Hex(digestOf == "first"    ? first
                                       : digestOf == "second" ? second
                                                              : PackageBytes("root_only.zip"));
  game.Serve(first, c.fault, second);
  const auto before = SnapshotTree(game.addons);
  game.Run();
  std::vector<std::string> expected;
  if (c.installs) {
    expected = SuccessEvents(game);
    expected.insert(expected.begin() + 1, {kRetryingTips, kUpdating});
    // Only the second version writes this file.
    EXPECT_EQ(Exists(game.addons + "Lodestar\\Locales\\zhCN.lua"), digestOf == "second");
  } else {
    expected = {kUpdating, kRetryingTips,        kUpdating,
                kDamaged,  "SetUpdateNeeded(1)", "Finished(damaged)"};
    EXPECT_EQ(SnapshotTree(game.addons), before);
  }
  EXPECT_EQ(game.reporter.events(), expected);
  if (c.installs) {
    ExpectTheNextStartKeepsTheUpdate(game);
  } else {
    ExpectNothingLeftBehind(game);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenDownloadDigestTest,
    testing::Values(
        BrokenDownloadDigestCase{"resumed", "/flaky/cutpct=50", "first", true},
        BrokenDownloadDigestCase{"resumed_wrong", "/flaky/cutpct=50", "other", false},
        // The server ignores the range: the whole file comes again.
        BrokenDownloadDigestCase{"restarted", "/flaky/cutpct=50,range=ignore", "first", true},
        BrokenDownloadDigestCase{"restarted_wrong", "/flaky/cutpct=50,range=ignore", "other",
                                 false},
        // The file changed between attempts: only the second version counts.
        BrokenDownloadDigestCase{"changed", "/flaky/cutpct=50,swap=1", "second", true},
        BrokenDownloadDigestCase{"changed_first_named", "/flaky/cutpct=50,swap=1", "first", false}),
    [](const testing::TestParamInfo<BrokenDownloadDigestCase>& info) { return info.param.name; });

class MismatchedDigestRunTest : public testing::TestWithParam<const char*> {};

// The digest is taken while the package is extracted, and checked before the
// installed addon is touched: a package that is not the manifest's changes
// nothing and is logged as such, whole archive or not.
TEST_P(MismatchedDigestRunTest, ChangesNothingAndLogsTheDigest) {
  Game game;
  const std::string package = PackageBytes(GetParam());
  game.job.manifest.sha256 = Sha256Hex(PackageBytes("python_addon.zip"));
  game.Serve(package);
  const auto before = SnapshotTree(game.addons);
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  game.Run();
  common::StartDiagnosticLog("");
  EXPECT_EQ(
      game.reporter.events(),
      (std::vector<std::string>{kUpdating, kDamaged, "SetUpdateNeeded(1)", "Finished(damaged)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
  const std::string log = ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
  EXPECT_NE(log.find("SHA256 " + Sha256Hex(package) + " is not the manifest's"), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Packages, MismatchedDigestRunTest,
                         testing::Values("infozip_addon.zip", "damaged_middle.zip"));

TEST(RunUpdate, UnreachableServerIsANetworkFailure) {
  Game game;
  game.job.manifest.downloadLink = "http://127.0.0.1:1/Lodestar.zip";
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kRetryingTips, kRetryingTips, kRetryingTips,
                                      kNetworkFailure, "Finished(network)"}));
}

TEST(RunUpdate, PackageThatCannotBeWrittenIsANetworkFailure) {
  Game game;
  RemoveTree(game.addons);
  ASSERT_TRUE(WriteFileBytes(game.dir.path() + "Interface\\AddOns", "a file, not a folder"));
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
  EXPECT_EQ(ReadFileBytes(game.dir.path() + "Interface\\AddOns"), "a file, not a folder");
}

class NoPackageNameTest : public testing::TestWithParam<const char*> {};

TEST_P(NoPackageNameTest, DownloadsNothing) {
  Game game;
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.job.manifest.fileName = GetParam();
  const std::string path = game.job.manifest.downloadLink;
  const auto before = SnapshotTree(game.addons);
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
  EXPECT_EQ(CountRequests(path.substr(TestServerUrl().size())), 0);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

INSTANTIATE_TEST_SUITE_P(Names, NoPackageNameTest, testing::Values("", ".", "..", "Lodestar/"));

TEST(RunUpdate, ManifestMembersOfAnotherKindAreReadAsTheirText) {
  Game game;
  const auto parsed =
      update::ParseManifest(R"({"Version": 2, "FileName": 7, "DownloadLink": true})");
  ASSERT_TRUE(parsed.has_value());
  game.job.manifest = *parsed;
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
  EXPECT_FALSE(Exists(game.addons + "7"));
}

struct DamagedCase {
  const char* package;
  const char* sha256;  // nullptr: the manifest has none
};

class DamagedPackageRunTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPackageRunTest, ReportsTheDamageAndChangesNothing) {
  Game game;
  game.Serve(PackageBytes(GetParam().package));
  if (GetParam().sha256 != nullptr) game.job.manifest.sha256 = GetParam().sha256;
  const auto before = SnapshotTree(game.addons);
  game.Run();
  EXPECT_EQ(
      game.reporter.events(),
      (std::vector<std::string>{kUpdating, kDamaged, "SetUpdateNeeded(1)", "Finished(damaged)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DamagedPackageRunTest,
    testing::Values(DamagedCase{"damaged_middle.zip", nullptr},
                    DamagedCase{"damaged_directory.zip", nullptr},
                    DamagedCase{"root_only.zip", nullptr}, DamagedCase{"not_a_zip.zip", nullptr},
                    DamagedCase{"infozip_addon.zip",
                                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                    DamagedCase{"infozip_addon.zip", "not a digest"},
                    DamagedCase{"infozip_addon.zip", ""}));

// Raises cancel from another thread once the condition holds, and records when.
class Closer {
 public:
  template <typename Condition>
  Closer(std::atomic<bool>& cancel, Condition condition)
      : thread_([this, &cancel, condition] {
          while (!condition() && !stop_) std::this_thread::sleep_for(5ms);
          cancelledAt_ = std::chrono::steady_clock::now();
          cancel = true;
        }) {}
  ~Closer() { Stop(); }
  std::chrono::steady_clock::time_point cancelledAt() {
    Stop();
    return cancelledAt_;
  }

 private:
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point cancelledAt_;
  std::thread thread_;
};

TEST(RunUpdate, CancelDuringTheDownloadEndsSoonAndChangesNothing) {
  Game game;
  std::string package = PackageBytes("infozip_addon.zip");
  package += std::string(512 * 1024, 'z');  // the download would take minutes
  game.Serve(package, "/slow/500");
  const auto before = SnapshotTree(game.addons);
  auto closerStart = std::chrono::steady_clock::now();
  std::thread closer([&] {
    std::this_thread::sleep_for(800ms);
    closerStart = std::chrono::steady_clock::now();
    game.cancel = true;
  });
  game.Run();
  const auto ended = std::chrono::steady_clock::now();
  closer.join();
  EXPECT_LT(ended - closerStart, 2s);
  EXPECT_EQ(game.reporter.events(), (std::vector<std::string>{kUpdating, "Finished(cancelled)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
}

TEST(RunUpdate, CancelDuringTheInstallLeavesTheAddonWholeEitherWay) {
  Game game;
  const std::string big = NoiseBytes(4 << 20, 1);
  const std::string local = game.dir.path() + "big.zip";
  ASSERT_TRUE(WriteMinizipArchive(local, {{"Lodestar/Lodestar.lua", "new core", 0},
                                          {"Lodestar/big1.bin", big, 0},
                                          {"Lodestar/big2.bin", big, 0},
                                          {"Lodestar/big3.bin", big, 0},
                                          {"Lodestar/big4.bin", big, 0}}));
  game.Serve(ReadFileBytes(local));
  const auto before = SnapshotTree(game.addons);
  const std::string staging = game.addons + kStagingFolderName;
  Closer closer(game.cancel, [&] { return Exists(staging + "\\Lodestar\\big1.bin"); });
  game.Run();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_LT(ended - closer.cancelledAt(), 2s);
  const auto after = SnapshotTree(game.addons);
  if (after == before) {
    EXPECT_EQ(game.reporter.events(), (std::vector<std::string>{kUpdating, "Finished(cancelled)"}));
  } else {
    // The replacement had begun: it is finished, whole.
    EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\big4.bin"), big);
    EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\Lodestar.lua"), "new core");
    ExpectTheNextStartKeepsTheUpdate(game);
  }
  ExpectNothingLeftBehind(game);
}

// Closes the window while an extraction runs: counts the files created below
// the staging folder and raises cancel from within the creation of the
// cancelAt-th, so that the close falls between two files of the package
// whatever the machine's speed. The files created once cancel is up tell
// whether the extraction went on.
class CloserWithinTheExtraction : public HookedCalls<CloserWithinTheExtraction> {
 public:
  CloserWithinTheExtraction(const Game& game, std::atomic<bool>& cancel, int cancelAt)
      : staging_(common::AnsiToLowerCase(game.addons + kStagingFolderName + "\\")),
        cancel_(cancel),
        cancelAt_(cancelAt) {}

  bool installed() const { return hook_.installed(); }
  int created() const { return created_; }
  int createdAfterCancel() const { return createdAfterCancel_; }

 private:
  static HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    CloserWithinTheExtraction& self = active();
    if (name != nullptr && (disposition == CREATE_NEW || disposition == CREATE_ALWAYS) &&
        common::AnsiToLowerCase(name).rfind(self.staging_, 0) == 0) {
      if (self.cancel_.load()) {
        ++self.createdAfterCancel_;
      } else if (++self.created_ == self.cancelAt_) {
        self.cancel_ = true;
      }
    }
    return self.hook_.original()(name, access, share, security, disposition, flags, model);
  }

  const std::string staging_;
  std::atomic<bool>& cancel_;
  const int cancelAt_;
  std::atomic<int> created_{0};
  std::atomic<int> createdAfterCancel_{0};
  ImportHook<decltype(::CreateFileA)> hook_{"kernel32.dll", "CreateFileA", &Create};
};

constexpr int kManyFiles = 300;

class CancelDuringTheExtractionTest : public testing::TestWithParam<int> {};

// However far the extraction of a package of many files has come, a close
// stops it at once and the swap never begins.
TEST_P(CancelDuringTheExtractionTest, StopsItAndLeavesTheAddonAsItWas) {
  Game game;
  std::vector<MinizipEntry> entries = {{"Lodestar/Lodestar.lua", "new core", 0}};
  for (int i = 1; i < kManyFiles; ++i) {
    entries.push_back(
        {"Lodestar/part" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".lua",
         "-- file " + std::to_string(i) + "\r\n", 0});
  }
  const std::string local = game.dir.path() + "many.zip";
  ASSERT_TRUE(WriteMinizipArchive(local, entries));
  game.Serve(ReadFileBytes(local));
  const auto before = SnapshotTree(game.addons);
  {
    CloserWithinTheExtraction closer(game, game.cancel, GetParam());
    ASSERT_TRUE(closer.installed());
    game.Run();
    EXPECT_EQ(closer.created(), GetParam()) << "the close came during the extraction";
    EXPECT_EQ(closer.createdAfterCancel(), 0) << "files extracted after the close";
  }
  EXPECT_EQ(game.reporter.events(), (std::vector<std::string>{kUpdating, "Finished(cancelled)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
}

// At the first file, amid them, and at the last.
INSTANTIATE_TEST_SUITE_P(AtTheFile, CancelDuringTheExtractionTest,
                         testing::Values(1, kManyFiles / 2, kManyFiles));

TEST(RunUpdate, WindowClosedAfterTheSwapStartsNoLauncher) {
  // The window closes while the last files move: the swap completes, but the
  // launcher must not appear after the window has gone.
  struct ClosingReporter : RecordingReporter {
    std::atomic<bool>* cancel = nullptr;
    void SetUpdateNeeded(bool needed) override {
      RecordingReporter::SetUpdateNeeded(needed);
      if (!needed) *cancel = true;
    }
  };
  Game game;
  ClosingReporter reporter;
  reporter.cancel = &game.cancel;
  game.Serve(PackageBytes("infozip_addon.zip"));
  RunUpdate(
      game.job, reporter, game.cancel, [&](const std::string& p) { reporter.Start(p); }, 300ms);
  for (const std::string& event : reporter.events()) {
    EXPECT_EQ(event.find("Start("), std::string::npos) << event;
  }
  EXPECT_EQ(reporter.events().back(), "Finished(cancelled)");
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  ExpectTheNextStartKeepsTheUpdate(game);
}

TEST(RunUpdate, EmptyGameFolderWritesNothingAnywhere) {
  Game game;
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.job.gameDirectory.clear();
  ScratchDir cwd;
  char previous[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  ::SetCurrentDirectoryA(cwd.path().c_str());
  game.Run();
  ::SetCurrentDirectoryA(previous);
  EXPECT_TRUE(SnapshotTree(cwd.path()).empty());
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
}

TEST(RunUpdate, CancelDuringThePauseEndsItEarly) {
  Game game;
  game.Serve(PackageBytes("infozip_addon.zip"));
  const std::string started = "Start(" + game.launcher() + ")";
  Closer closer(game.cancel, [&] {
    const auto events = game.reporter.events();
    return !events.empty() && events.back() == started;
  });
  game.Run(60s);
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_LT(ended - closer.cancelledAt(), 2s);
  auto expected = SuccessEvents(game);
  expected.resize(expected.size() - 2);
  expected.push_back("Finished(cancelled)");
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_TRUE(Exists(game.addons + "Lodestar_Options\\options.lua"));
  ExpectTheNextStartKeepsTheUpdate(game);
}

// The new files are not flushed to disk: the replaced copy stays, whole, until
// the next start has read them back, and nothing is deleted while the
// launcher starts.
TEST(RunUpdate, TheReplacedCopyStaysUntilTheNextStartHasCheckedTheNewFiles) {
  Game game;
  auto old = SnapshotTree(game.addons + "Lodestar\\");
  // The package lacks it: it moved into the new copy.
  old.erase("kept.lua");
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run(0ms);
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  EXPECT_EQ(SnapshotTree(game.addons + kBackupFolderName + "\\Lodestar\\"), old);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  ExpectTheNextStartKeepsTheUpdate(game);
}

struct PowerCutCase {
  const char* name;
  bool damaged;
};

class PowerCutAfterAnUpdateTest : public testing::TestWithParam<PowerCutCase> {};

// A real update, then what a power cut in the seconds after it leaves: a new
// file empty, another cut short. The next start gives the old addon exactly
// and offers the update again; without the damage, the new addon, the
// replaced copy gone.
TEST_P(PowerCutAfterAnUpdateTest, TheNextStartGivesTheOldAddonOrTheNewOneWhole) {
  Game game;
  const auto old = SnapshotTree(game.addons);
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run(0ms);
  ASSERT_EQ(game.reporter.events(), SuccessEvents(game));
  if (GetParam().damaged) {
    const std::string toc = game.addons + "Lodestar\\Lodestar.toc";
    const std::string options = game.addons + "Lodestar_Options\\options.lua";
    ASSERT_TRUE(WriteFileBytes(toc, ""));
    ASSERT_TRUE(WriteFileBytes(options, ReadFileBytes(options).substr(0, 4)));
    EXPECT_EQ(update::CheckFinishedInstall(game.addons), update::InstallCheck::kOldPutBack);
    EXPECT_EQ(SnapshotTree(game.addons), old);
    ExpectNothingLeftBehind(game);
    // The version the next refresh reads is the old one: the update is due.
    EXPECT_EQ(GetInstalledVersion(game.folder), "1.0.0");
  } else {
    ExpectTheNextStartKeepsTheUpdate(game);
    EXPECT_EQ(GetInstalledVersion(game.folder), "2.0.1");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutAfterAnUpdateTest,
                         testing::Values(PowerCutCase{"Damaged", true},
                                         PowerCutCase{"Whole", false}),
                         [](const testing::TestParamInfo<PowerCutCase>& info) {
                           return info.param.name;
                         });

// The check of the last install, which the window runs at its refresh, holds
// the journal while it reads the files back: an update started meanwhile
// waits for it, and installs.
TEST(RunUpdate, AnUpdateStartedDuringTheCheckOfTheLastInstallWaitsForIt) {
  Game game;
  auto held = std::make_unique<update::InstallJournal>();
  ASSERT_EQ(held->Open(game.addons, true), update::InstallJournal::OpenResult::kOpened);
  std::thread checkEnds([&] {
    std::this_thread::sleep_for(300ms);
    held.reset();
  });
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run(0ms);
  checkEnds.join();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  ExpectTheNextStartKeepsTheUpdate(game);
}

// ---- Over HTTPS, with the test servers' certificates ----

// A manifest for a package served by the same server.
std::string HttpsManifest(const std::string& packageUrl, const std::string& package) {
  return R"({"Version": "2.0.1", "FileName": "Lodestar.zip", "DownloadLink": ")" + packageUrl +
         R"(", "ChangeLog": "c", "SHA256": ")" + Sha256Hex(package) + R"("})";
}

TEST(OverHttps, ManifestAndPackageFromATrustedServerUpdateTheAddon) {
  Game game;
  const std::string package = PackageBytes("infozip_addon.zip");
  const std::string base = TestTlsServerUrl("trusted");
  ServeFile("https-trusted/Lodestar-2.0.1.zip", package);
  ServeFile("https-trusted/version.txt",
            HttpsManifest(base + "/https-trusted/Lodestar-2.0.1.zip", package));

  const auto manifest = FetchManifestFrom(base + "/https-trusted/version.txt");
  ASSERT_TRUE(manifest);
  game.job.manifest = *manifest;
  game.Run();
  EXPECT_EQ(game.reporter.events(), SuccessEvents(game));
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  EXPECT_EQ(CountRequests("/https-trusted/version.txt"), 1);
  EXPECT_EQ(CountRequests("/https-trusted/Lodestar-2.0.1.zip"), 1);
  ExpectTheNextStartKeepsTheUpdate(game);
}

class OverHttpsRefused : public testing::TestWithParam<const char*> {};

TEST_P(OverHttpsRefused, ReadsAsANetworkFailureWithNothingDownloaded) {
  const std::string folder = std::string("https-") + GetParam();
  const std::string base = TestTlsServerUrl(GetParam()) + "/" + folder;
  const std::string package = PackageBytes("infozip_addon.zip");
  const std::string manifestText = HttpsManifest(base + "/Lodestar-2.0.1.zip", package);
  ServeFile(folder + "/Lodestar-2.0.1.zip", package);
  ServeFile(folder + "/version.txt", manifestText);

  EXPECT_FALSE(FetchManifestFrom(base + "/version.txt"));

  Game game;
  const auto before = SnapshotTree(game.addons);
  game.job.manifest = *ParseManifest(manifestText);
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  // The handshake failed: not one request reached the server.
  EXPECT_EQ(CountRequests("/" + folder + "/version.txt"), 0);
  EXPECT_EQ(CountRequests("/" + folder + "/Lodestar-2.0.1.zip"), 0);
  ExpectNothingLeftBehind(game);
}

INSTANTIATE_TEST_SUITE_P(Certificates, OverHttpsRefused, testing::Values("untrusted", "other-name"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace core
