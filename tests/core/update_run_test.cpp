#include "core/update_run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ansi_text.h"
#include "common/diagnostic_log.h"
#include "common/shell_open.h"
#include "common/unique_handle.h"
#include "core/installed_version.h"
#include "core/texts.h"
#include "update/install/folders.h"
#include "update/install/install_journal.h"
#include "update/trust/manifest.h"
#include "update/transfer/manifest_fetch.h"
#include "update/trust/sha256.h"
#include "update/install/staged_install.h"
#include "tests/support/import_hook_win.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_writer.h"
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
      case UpdateOutcome::kFolderNeedsAttention:
        return Add("Finished(folder)");
      case UpdateOutcome::kCancelled:
        return Add("Finished(cancelled)");
    }
  }
  bool Start(const std::string& program) {
    Add("Start(" + program + ")");
    return true;
  }

  // Returns a copy made under the lock, because a Closer's thread reads the events while the run
  // is still adding to them.
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::pair<int, int>> progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  // Needs at least one recorded event, since back() on an empty vector is undefined.
  std::chrono::steady_clock::time_point lastEventTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_.back();
  }
  // Gives the time of the first event with exactly this text. An event that was not recorded
  // yields the clock's epoch, so a difference taken from it looks very long; compare events() as
  // well to notice that.
  std::chrono::steady_clock::time_point timeOf(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < events_.size(); ++i) {
      if (events_[i] == event) return times_[i];
    }
    return {};
  }

 private:
  // Text and time are pushed under one lock, so index i means the same event in both vectors,
  // which timeOf relies on.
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
const std::string kFolderNeedsAttention = "ShowTips(插件文件夹异常，请检查)";
const std::string kRetryingTips = std::string("ShowTips(") + core::kRetrying + ")";

// With several addresses: the first attempt at each moves on when it brings
// less than 64 KiB in a second.
constexpr update::LeastRate kQuickSwitchRate{64 * 1024, 1000ms};

struct Game {
  // Declared first because folder, and through it addons, is built from its path; members are
  // initialised in the order of declaration. The paths are joined without adding a separator, so a
  // subfolder has to end in a backslash itself.
  ScratchDir dir;
  // subfolder: a folder below the scratch folder to act as the game folder.
  explicit Game(const std::string& subfolder = "") : folder(dir.path() + subfolder) {
    // The body runs after all members are set, so addons is already complete. Each Game therefore
    // starts with an addon installed, and a test that wants none removes it.
    WriteInstalledAddon(addons);
    job.gameDirectory = folder;
    job.manifest.version = "2.0.1";
    job.manifest.fileName = "Lodestar.zip";
  }

  // Serves the package under a name of this game's own and points the manifest
  // at it; a flaky server's swap fault serves secondVersion instead.
  void Serve(const std::string& bytes, const std::string& fault = "",
             const std::string& secondVersion = "") {
    // Process id and counter together keep the names of games and of test processes apart, so a
    // file or a request count of one test is not mistaken for another's.
    static std::atomic<int> counter{0};
    const std::string name =
        "run/" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".zip";
    ServeFile(name, bytes);
    if (!secondVersion.empty()) ServeFile(name + ".v2", secondVersion);
    // The fault is a path prefix that comes between server and name: with "/flaky/cutpct=50" the
    // link reads server + "/flaky/cutpct=50" + "/run/<pid>-<n>.zip". An empty fault leaves the
    // plain link.
    job.manifest.downloadLink = TestServerUrl() + fault + "/" + name;
  }

  void Run(std::chrono::milliseconds pause = 300ms) {
    update::RetryPolicy quick;
    quick.pauses = {10ms, 20ms, 40ms};
    quick.stallLimit = 1500ms;
    quick.switchRate = kQuickSwitchRate;
    RunUpdate(
        job, reporter, cancel, [this](const std::string& p) { return reporter.Start(p); }, pause,
        quick);
  }

  std::string launcher() const { return folder + "World of Warcraft Launcher.exe"; }

  std::string folder;
  std::string addons = folder + "Interface\\AddOns\\";
  UpdateJob job;
  RecordingReporter reporter;
  std::atomic<bool> cancel{false};
};

// True for files and folders alike. A query that fails for whatever reason reads as absent.
bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Checks the four traces a run may make beside the addon: the downloaded package, the journal, the
// staging folder and the backup folder. It applies to failed and cancelled runs as much as to
// installed ones.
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

// The pause lies between the Start event and the tip that follows it. Tests that retry insert
// their lines after the first entry, and the one cancelled in the pause cuts off the last two, so
// a change of order here affects them too.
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
  // Removes Interface along with AddOns, so two levels have to be made. The events stay those of a
  // normal success although there is no installed copy to replace.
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
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  // Other tests pass the digest just as Sha256Hex returns it, so the two spellings are both
  // covered.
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

// The launcher as the shell finds it in the game folder.
struct LauncherStartCase {
  const char* name;
  enum { kMissing, kNotAProgram, kStub } launcher;
};

class LauncherStartTest : public testing::TestWithParam<LauncherStartCase> {};

// Through the shell, as the updater starts it: a launcher that does not start
// is said at once, and the update stays installed.
TEST_P(LauncherStartTest, TheShellsAnswerDecidesWhatTheStatusLineSays) {
  Game game;
  if (GetParam().launcher == LauncherStartCase::kNotAProgram) {
    ASSERT_TRUE(WriteFileBytes(game.launcher(), "MZ not a program"));
  } else if (GetParam().launcher == LauncherStartCase::kStub) {
    ASSERT_TRUE(::CopyFileA(ToWinePath(std::string(std::getenv("LODESTAR_BINARY_DIR")) +
                                       "/tools/stubs/World of Warcraft Launcher.exe")
                                .c_str(),
                            game.launcher().c_str(), FALSE));
  }
  game.Serve(PackageBytes("infozip_addon.zip"));
  RunUpdate(
      game.job, game.reporter, game.cancel,
      [&](const std::string& p) { return game.reporter.Start(p) && common::StartProgram(p); }, 3s);

  std::vector<std::string> expected = SuccessEvents(game);
  if (GetParam().launcher == LauncherStartCase::kStub) {
    std::string started;
    for (int i = 0; i < 100 && started.empty(); ++i) {
      started = ReadFileBytes(game.launcher() + ".started");
      if (started.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(started.empty()) << "the launcher did not start";
  } else {
    expected[5] = "ShowTips(未找到魔兽世界)";
    EXPECT_LT(game.reporter.lastEventTime() - game.reporter.timeOf(expected[5]), 1s)
        << "the run waited as if the launcher had started";
  }
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  ExpectTheNextStartKeepsTheUpdate(game);
}

INSTANTIATE_TEST_SUITE_P(Launchers, LauncherStartTest,
                         testing::Values(LauncherStartCase{"missing", LauncherStartCase::kMissing},
                                         LauncherStartCase{"not_a_program",
                                                           LauncherStartCase::kNotAProgram},
                                         LauncherStartCase{"stub", LauncherStartCase::kStub}),
                         [](const testing::TestParamInfo<LauncherStartCase>& info) {
                           return std::string(info.param.name);
                         });

struct FailedDownloadCase {
  const char* fault;
  int retries;          // how often the status line says it tries again
  bool dataAfterRetry;  // each attempt after a retry receives bytes before it breaks
};

class FailedDownloadRunTest : public testing::TestWithParam<FailedDownloadCase> {};

// The expected list grows with the case. "/status/500" gives updating, three retry lines, failure
// and Finished, 6 events; "/short" adds a return to updating after each retry, which makes 9.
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

// A 404 is given up after one attempt, while a 500 and a body that breaks off use up all three
// pauses. The last column is false where no package bytes arrive, so the status line stays on
// retrying.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedDownloadRunTest,
    testing::Values(FailedDownloadCase{"/status/404", 0, false},
                    FailedDownloadCase{"/status/500", 3, false},
                    FailedDownloadCase{"/short", 3, true}, FailedDownloadCase{"/reset", 3, true},
                    FailedDownloadCase{"/flaky/cutpct=10,times=all", 3, true}));

TEST(RunUpdate, PackageOfAnotherLengthThanTheManifestNamesIsRefusedAtOnce) {
  Game game;
  const std::string package = PackageBytes("infozip_addon.zip");
  // One byte more than the server will send. No retry line is expected, and the outcome is a
  // network failure rather than a damaged package.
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

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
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
  // The manifest names the digest of a package other than the one served, so both cases fail on
  // the digest whatever the state of the archive.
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
  // The digest logged is that of the whole served file. For damaged_middle.zip this means that
  // hashing has to reach the end of the file even though the archive cannot be extracted in full.
  EXPECT_NE(log.find("SHA256 " + Sha256Hex(package) + " is not the manifest's"), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Packages, MismatchedDigestRunTest,
                         testing::Values("infozip_addon.zip", "damaged_middle.zip"));

TEST(RunUpdate, UnreachableServerIsANetworkFailure) {
  Game game;
  // Nothing answers at this port, so each of the four attempts fails before a byte arrives and the
  // status line does not go back to updating between the retries.
  game.job.manifest.downloadLink = "http://127.0.0.1:1/Lodestar.zip";
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kRetryingTips, kRetryingTips, kRetryingTips,
                                      kNetworkFailure, "Finished(network)"}));
}

TEST(RunUpdate, AnAddOnsFolderThatIsAFileNeedsAttention) {
  Game game;
  RemoveTree(game.addons);
  ASSERT_TRUE(WriteFileBytes(game.dir.path() + "Interface\\AddOns", "a file, not a folder"));
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kFolderNeedsAttention, "Finished(folder)"}));
  EXPECT_EQ(ReadFileBytes(game.dir.path() + "Interface\\AddOns"), "a file, not a folder");
  EXPECT_EQ(CountRequests(game.job.manifest.downloadLink.substr(TestServerUrl().size())), 0);
}

// ---- What the AddOns folder holds that no run may work through ----

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

const std::string kSwapJournal =
    "Lodestar install journal 2\npackage Lodestar.zip\nreplace-folder Lodestar\nswap\n";

void WriteJournal(const Game& game, const std::string& text) {
  ASSERT_TRUE(WriteFileBytes(game.addons + update::kJournalFileName, text));
}

// Moves the game folder to one of the test server's, which holds a link at
// Interface\AddOns\ + working.
void PutALinkAt(Game& game, const std::string& working) {
  const std::string folder =
      MakeLinkToAFolder("run-" + std::to_string(::GetCurrentProcessId()) + "-" + working,
                        "Interface/AddOns/" + working);
  ASSERT_FALSE(folder.empty());
  game.folder = folder;
  game.addons = folder + "Interface\\AddOns\\";
  game.job.gameDirectory = folder;
  RemoveTree(game.addons + "Lodestar");
  WriteInstalledAddon(game.addons);
}

std::wstring Wide(const std::string& ansi) {
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                    wide.data(), static_cast<int>(wide.size())));
  return wide;
}

struct LocalProblemCase {
  const char* name;
  // Makes the problem; a handle it gives is held for the whole run.
  std::function<UniqueFileHandle(Game&)> prepare;
  bool downloads;
  const char* logged;
};

class LocalProblemTest : public testing::TestWithParam<LocalProblemCase> {};

// Each is logged with its cause and told as the folder's, never as the
// network's; the addon is left as it is, and what only comes after the
// folder is known to be usable is not downloaded at all.
TEST_P(LocalProblemTest, IsToldAsTheFoldersAndChangesNothing) {
  const LocalProblemCase& c = GetParam();
  Game game;
  const UniqueFileHandle held = c.prepare(game);
  game.Serve(PackageBytes("infozip_addon.zip"));
  const auto before = SnapshotTree(game.addons);
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  game.Run();
  common::StartDiagnosticLog("");
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kFolderNeedsAttention, "Finished(folder)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  EXPECT_EQ(CountRequests(game.job.manifest.downloadLink.substr(TestServerUrl().size())),
            c.downloads ? 1 : 0);
  const std::string log = ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
  EXPECT_NE(log.find(c.logged), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Problems, LocalProblemTest,
    testing::Values(
        LocalProblemCase{"journal_of_a_newer_format",
                         [](Game& game) {
                           WriteJournal(game, "Lodestar install journal 9\nfolder-id 7\nswap\n");
                           return UniqueFileHandle();
                         },
                         false, "written by a newer updater"},
        LocalProblemCase{"journal_with_crlf",
                         [](Game& game) {
                           WriteJournal(game, WithCrLf(kSwapJournal));
                           return UniqueFileHandle();
                         },
                         false, "not a journal this updater writes"},
        LocalProblemCase{"journal_of_garbage_in_our_format",
                         [](Game& game) {
                           WriteJournal(game, "Lodestar install journal 2\n\x01\x02\nswap\n");
                           return UniqueFileHandle();
                         },
                         false, "not a journal this updater writes"},
        LocalProblemCase{"journal_larger_than_any",
                         [](Game& game) {
                           WriteJournal(game, "Lodestar install journal 2\n" +
                                                  std::string(17 * 1024 * 1024, '#') + "\n");
                           return UniqueFileHandle();
                         },
                         false, "larger than any journal"},
        LocalProblemCase{"journal_held_by_another_run",
                         [](Game& game) {
                           WriteJournal(game, kSwapJournal);
                           return UniqueFileHandle(
                               ::CreateFileA((game.addons + update::kJournalFileName).c_str(),
                                             GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                         },
                         false, "held by another run"},
        LocalProblemCase{
            "earlier_run_that_cannot_be_put_back",
            [](Game& game) {
              // The old Lodestar moved aside, the new one in; the
              // new one cannot go back: a file stands where it goes.
              const std::string backup = game.addons + kBackupFolderName + "\\";
              CreateFolders(backup);
              ::MoveFileExA((game.addons + "Lodestar").c_str(), (backup + "Lodestar").c_str(), 0);
              CreateFolders(game.addons + "Lodestar");
              WriteFileBytes(game.addons + "Lodestar\\Lodestar.toc", "## Version: 2\n");
              CreateFolders(game.addons + kStagingFolderName);
              WriteFileBytes(game.addons + kStagingFolderName + "\\Lodestar", "in the way");
              WriteJournal(game, kSwapJournal);
              return UniqueFileHandle();
            },
            false, "a swap cannot be put back whole"},
        LocalProblemCase{"staging_folder_is_a_link",
                         [](Game& game) {
                           PutALinkAt(game, kStagingFolderName);
                           return UniqueFileHandle();
                         },
                         false, "is a link"},
        LocalProblemCase{"replaced_folder_is_a_link",
                         [](Game& game) {
                           PutALinkAt(game, kBackupFolderName);
                           return UniqueFileHandle();
                         },
                         false, "is a link"},
        LocalProblemCase{"kept_file_whose_name_the_code_page_cannot_hold",
                         [](Game& game) {
                           const UniqueFileHandle made(::CreateFileW(
                               (Wide(game.addons + "Lodestar\\") + L"\u0E01\u0E02.lua").c_str(),
                               GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
                           EXPECT_TRUE(made);
                           return UniqueFileHandle();
                         },
                         true, "its name cannot be held in the code page"}),
    [](const testing::TestParamInfo<LocalProblemCase>& info) { return info.param.name; });

class NoPackageNameTest : public testing::TestWithParam<const char*> {};

TEST_P(NoPackageNameTest, DownloadsNothing) {
  Game game;
  game.Serve(PackageBytes("infozip_addon.zip"));
  game.job.manifest.fileName = GetParam();
  // Holds the whole link; the substr below takes off the server part, because CountRequests works
  // on paths. A valid package is being served, so a count of zero shows that the name was refused
  // before any request went out.
  const std::string path = game.job.manifest.downloadLink;
  const auto before = SnapshotTree(game.addons);
  game.Run();
  EXPECT_EQ(game.reporter.events(),
            (std::vector<std::string>{kUpdating, kNetworkFailure, "Finished(network)"}));
  EXPECT_EQ(CountRequests(path.substr(TestServerUrl().size())), 0);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

// Names that leave nothing usable: an empty one, the two that stand for folders, and "Lodestar/",
// whose last part is empty.
INSTANTIATE_TEST_SUITE_P(Names, NoPackageNameTest, testing::Values("", ".", "..", "Lodestar/"));

TEST(RunUpdate, ManifestMembersOfAnotherKindAreReadAsTheirText) {
  Game game;
  const auto parsed =
      update::ParseManifest(R"({"Version": 2, "FileName": 7, "DownloadLink": true})");
  ASSERT_TRUE(parsed.has_value());
  // The members become "2", "7" and "true". The last is no usable link, so the run fails without a
  // retry, and no file named "7" may remain in AddOns.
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
  // With nullptr the manifest keeps the state Game gave it, without a digest, so the package
  // itself has to be found unfit. The cases with a text here serve a sound package and fail on the
  // digest alone.
  if (GetParam().sha256 != nullptr) game.job.manifest.sha256 = GetParam().sha256;
  const auto before = SnapshotTree(game.addons);
  game.Run();
  // Damage is followed by SetUpdateNeeded(1); the network failures in the other tests end without
  // that call.
  EXPECT_EQ(
      game.reporter.events(),
      (std::vector<std::string>{kUpdating, kDamaged, "SetUpdateNeeded(1)", "Finished(damaged)"}));
  EXPECT_EQ(SnapshotTree(game.addons), before);
  ExpectNothingLeftBehind(game);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DamagedPackageRunTest,
    testing::Values(
        DamagedCase{"damaged_middle.zip", nullptr}, DamagedCase{"damaged_directory.zip", nullptr},
        DamagedCase{"root_only.zip", nullptr}, DamagedCase{"not_a_zip.zip", nullptr},
        DamagedCase{"short_deflated.zip", nullptr}, DamagedCase{"short_stored.zip", nullptr},
        // An entry Windows cannot hold as named, or that would land
        // outside: the rest is not installed either.
        DamagedCase{"refused_aux.zip", nullptr}, DamagedCase{"refused_parent.zip", nullptr},
        DamagedCase{"refused_dot.zip", nullptr}, DamagedCase{"refused_staging.zip", nullptr},
        DamagedCase{"infozip_addon.zip",
                    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DamagedCase{"infozip_addon.zip", "not a digest"}, DamagedCase{"infozip_addon.zip", ""}));

// Raises cancel from another thread once the condition holds, and records when.
class Closer {
 public:
  // The thread starts in the initialiser and polls every 5 ms. It also leaves the loop when stop_
  // is set, and then still notes the time and raises cancel, so destroying a Closer raises the
  // flag too. The flag and whatever the condition refers to must outlive this object.
  template <typename Condition>
  Closer(std::atomic<bool>& cancel, Condition condition)
      : thread_([this, &cancel, condition] {
          while (!condition() && !stop_) std::this_thread::sleep_for(5ms);
          cancelledAt_ = std::chrono::steady_clock::now();
          cancel = true;
        }) {}
  ~Closer() { Stop(); }
  // Joins the thread before reading, which makes the plain time_point fit to read without a lock.
  // If the condition has not held by then, waiting ends here and the time returned is that of this
  // call.
  std::chrono::steady_clock::time_point cancelledAt() {
    Stop();
    return cancelledAt_;
  }

 private:
  // May run twice, from cancelledAt and again from the destructor; joinable() keeps the second
  // call from joining a finished thread, which would throw.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point cancelledAt_;
  // Must stay the last member: the thread uses stop_ and cancelledAt_ as soon as it is
  // constructed, so both have to be initialised before it.
  std::thread thread_;
};

TEST(RunUpdate, CancelDuringTheDownloadEndsSoonAndChangesNothing) {
  Game game;
  std::string package = PackageBytes("infozip_addon.zip");
  package += std::string(512 * 1024, 'z');  // the download would take minutes
  game.Serve(package, "/slow/500");
  const auto before = SnapshotTree(game.addons);
  auto closerStart = std::chrono::steady_clock::now();
  // Closes 800 ms into the download. closerStart is written by this thread and read only after the
  // join, while the end of the run is taken before it, so that the join does not count towards the
  // 2 s.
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

// Raises cancel from within the at-th move out of a place in the AddOns folder,
// before the move itself, so that the close falls amid the swap; at 0 it
// only counts the moves.
class CancelAtAMove : public HookedCalls<CancelAtAMove> {
 public:
  CancelAtAMove(const Game& game, std::atomic<bool>& cancel, int at)
      : addons_(common::AnsiToLowerCase(game.addons)), cancel_(cancel), at_(at) {}

  bool installed() const { return hook_.installed(); }
  int moves() const { return moves_; }

 private:
  static BOOL WINAPI Move(LPCSTR from, LPCSTR to, DWORD flags) {
    CancelAtAMove& self = active();
    if (from != nullptr && common::AnsiToLowerCase(from).rfind(self.addons_, 0) == 0 &&
        ++self.moves_ == self.at_) {
      self.cancel_ = true;
    }
    return self.hook_.original()(from, to, flags);
  }

  const std::string addons_;
  std::atomic<bool>& cancel_;
  const int at_;
  std::atomic<int> moves_{0};
  ImportHook<decltype(::MoveFileExA)> hook_{"kernel32.dll", "MoveFileExA", &Move};
};

// A close that falls at any move of the swap lets the swap finish whole: the
// new addon is in place as after a run left alone, and no launcher starts
// after the window has gone.
TEST(RunUpdate, CancelDuringTheSwapFinishesItWholeAndStartsNoLauncher) {
  Game undisturbed;
  undisturbed.Serve(PackageBytes("infozip_addon.zip"));
  int swapMoves;
  {
    CancelAtAMove count(undisturbed, undisturbed.cancel, 0);
    ASSERT_TRUE(count.installed());
    undisturbed.Run(0ms);
    swapMoves = count.moves();
  }
  ASSERT_EQ(undisturbed.reporter.events(), SuccessEvents(undisturbed));
  // The folder the package adds, the kept file and the two of the folder it replaces.
  ASSERT_EQ(swapMoves, 4);
  ExpectTheNextStartKeepsTheUpdate(undisturbed);
  const auto installed = SnapshotTree(undisturbed.addons);

  for (int move = 1; move <= swapMoves; ++move) {
    SCOPED_TRACE("closed at the swap's move " + std::to_string(move));
    Game game;
    game.Serve(PackageBytes("infozip_addon.zip"));
    {
      CancelAtAMove close(game, game.cancel, move);
      game.Run();
      EXPECT_TRUE(game.cancel.load()) << "the close never fell";
      EXPECT_EQ(close.moves(), swapMoves);
    }
    EXPECT_EQ(
        game.reporter.events(),
        (std::vector<std::string>{kUpdating, "SetUpdateNeeded(0)", "ShowVersion(当前版本：2.0.1)",
                                  "ShowTips(更新完成，启动游戏中)", "Finished(cancelled)"}));
    ExpectTheNextStartKeepsTheUpdate(game);
    EXPECT_EQ(SnapshotTree(game.addons), installed);
  }
}

// Closes the window while an extraction runs: counts the files created below
// the staging folder and raises cancel from within the creation of the
// cancelAt-th, so that the close falls between two files of the package
// whatever the machine's speed. The files created once cancel is up tell
// whether the extraction went on.
class CloserWithinTheExtraction : public HookedCalls<CloserWithinTheExtraction> {
 public:
  // The prefix is lower-cased, like the names it is compared with, as Windows paths ignore case.
  // Its closing backslash limits the count to files below the staging folder.
  CloserWithinTheExtraction(const Game& game, std::atomic<bool>& cancel, int cancelAt)
      : staging_(common::AnsiToLowerCase(game.addons + kStagingFolderName + "\\")),
        cancel_(cancel),
        cancelAt_(cancelAt) {}

  bool installed() const { return hook_.installed(); }
  int created() const { return created_; }
  int createdAfterCancel() const { return createdAfterCancel_; }

 private:
  // Static because the import hook needs a plain function; active() leads back to the object that
  // holds the counters.
  static HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    CloserWithinTheExtraction& self = active();
    // Only calls that create a file count, so reopening a staged file for reading does not move
    // the close. rfind with position 0 tests for the prefix without searching the rest of the
    // name.
    if (name != nullptr && (disposition == CREATE_NEW || disposition == CREATE_ALWAYS) &&
        common::AnsiToLowerCase(name).rfind(self.staging_, 0) == 0) {
      // The flag is looked at before counting, so created_ stops at cancelAt_. With 150, the 150th
      // creation raises cancel and still goes through; a 151st would add to createdAfterCancel_
      // instead.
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
  // Last member, so the counters and the prefix are ready before the hook can be called, and the
  // hook is destroyed before they are.
  ImportHook<decltype(::CreateFileA)> hook_{"kernel32.dll", "CreateFileA", &Create};
};

constexpr int kManyFiles = 300;

class CancelDuringTheExtractionTest : public testing::TestWithParam<int> {};

// However far the extraction of a package of many files has come, a close
// stops it at once and the swap never begins.
TEST_P(CancelDuringTheExtractionTest, StopsItAndLeavesTheAddonAsItWas) {
  Game game;
  std::vector<MinizipEntry> entries = {{"Lodestar/Lodestar.lua", "new core", 0}};
  // Starts at 1 because the core file is already in the list: 1 + 299 entries make kManyFiles. The
  // remainder spreads them over seven folders; file 10 becomes Lodestar/part3/file10.lua.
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
    // The inner scope keeps the hook in place for the run alone; the snapshot and checks after it
    // use the ordinary CreateFileA.
    CloserWithinTheExtraction closer(game, game.cancel, GetParam());
    ASSERT_TRUE(closer.installed());
    game.Run();
    // Fewer than the parameter would mean that the close was not raised at all. For 300 it falls
    // in the creation of the last file, so cancel must be looked at once more between the
    // extraction and the swap.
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
      game.job, reporter, game.cancel, [&](const std::string& p) { return reporter.Start(p); },
      300ms);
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
  // With an empty game folder the paths would become relative and land in the current directory.
  // An empty scratch folder takes its place during the run, so that a stray file would be seen;
  // the former directory is restored because Windows does not delete a folder that is some
  // process's current one.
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

// ---- A package's mirrors ----

// A package with a media file of size bytes that do not compress; another
// seed gives another package of the same length.
std::string MirrorPackage(std::uint32_t seed, std::size_t size) {
  ScratchDir dir;
  const std::string path = dir.path() + "p.zip";
  if (!WriteMinizipArchive(path, {{"Lodestar/Lodestar.toc", "## Version: 2.0.1\r\n", 0},
                                  {"Lodestar/media.bin", NoiseBytes(size, seed), 0}})) {
    return {};
  }
  return ReadFileBytes(path);
}

// The package's addresses and what each served.
struct Mirrors {
  explicit Mirrors(Game& game, std::size_t mediaSize = 4 * 1024 * 1024)
      : game(game), mediaSize(mediaSize), package(MirrorPackage(41, mediaSize)) {
    static std::atomic<int> counter{0};
    folder = "mirrors/" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++) + "/";
    ServeFile(folder + "Lodestar.zip", package);
    game.job.manifest.sha256 = Sha256Hex(package);
    game.job.manifest.size = package.size();
  }

  // The address of the package (or of other bytes of its length) on a
  // mirror server (1 to 4), served through the faults given.
  std::string At(int server, const std::string& faults = "", bool otherBytes = false) {
    const std::string name = otherBytes ? "Other.zip" : "Lodestar.zip";
    if (otherBytes) {
      const std::string other = MirrorPackage(42, mediaSize);
      EXPECT_EQ(other.size(), package.size());
      ServeFile(folder + name, other);
    }
    // Each address a path of its own, for the server's count of its bytes.
    const std::string path = "/flaky/" + faults + (faults.empty() ? "" : ",") +
                             "at=" + std::to_string(paths.size()) + "/" + folder + name;
    paths.push_back(path);
    return TestMirrorServerUrl(server) + path;
  }

  void Use(const std::string& downloadLink, const std::vector<std::string>& mirrors) {
    game.job.manifest.downloadLink = downloadLink;
    game.job.manifest.mirrors = mirrors;
  }

  // Runs the update with the diagnostic log on; gives the log.
  std::string Run() {
    ScratchDir logFolder;
    common::StartDiagnosticLog(logFolder.path());
    game.Run();
    common::StartDiagnosticLog("");
    return ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
  }

  bool Installed() const {
    return ReadFileBytes(game.addons + "Lodestar\\media.bin") == NoiseBytes(mediaSize, 41);
  }

  Game& game;
  std::size_t mediaSize;
  std::string package;
  std::string folder;
  std::vector<std::string> paths;
};

// The log has a line about address that holds every one of texts.
bool Logged(const std::string& log, const std::string& address,
            const std::vector<std::string>& texts) {
  std::size_t line = 0;
  while ((line = log.find(" " + address + " : ", line)) != std::string::npos) {
    const std::string text = log.substr(line, log.find('\n', line) - line);
    if (std::all_of(texts.begin(), texts.end(),
                    [&](const std::string& t) { return text.find(t) != std::string::npos; })) {
      return true;
    }
    ++line;
  }
  return false;
}

// Each bar value at least the one before.
void ExpectTheBarNeverGoesBack(const Game& game) {
  const auto progress = game.reporter.progress();
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].first, progress[i - 1].first) << "at report " << i;
  }
}

TEST(RunUpdateFromMirrors, TheOneThatServesThePackageFinishesItAndNoByteComesTwice) {
  Game game;
  Mirrors mirrors(game);
  const std::string refused = "http://127.0.0.1:1/" + mirrors.folder + "Lodestar.zip";
  const std::string silent = mirrors.At(1, "hold=3000");
  const std::string trickling = mirrors.At(2, "rate=2048");
  const std::string otherBytes = mirrors.At(3, "", true);
  const std::string good = mirrors.At(4);
  mirrors.Use(refused, {silent, trickling, otherBytes, good});

  const std::string log = mirrors.Run();

  // Each address left says the network is unsteady; the bytes that come
  // after it say the update goes on.
  auto expected = SuccessEvents(game);
  expected.insert(expected.begin() + 1, {kRetryingTips, kRetryingTips, kUpdating, kRetryingTips,
                                         kRetryingTips, kUpdating});
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_TRUE(mirrors.Installed());
  ExpectTheBarNeverGoesBack(game);
  ExpectTheNextStartKeepsTheUpdate(game);

  const long long size = static_cast<long long>(mirrors.package.size());
  std::vector<long long> sent;
  for (const std::string& path : mirrors.paths) sent.push_back(BytesSent(path));
  EXPECT_EQ(sent[0], 0);
  EXPECT_GT(sent[1], 0);
  EXPECT_LT(sent[1], 64 * 1024);
  // The other bytes are refused where they overlap the kept ones, before more come.
  EXPECT_LE(sent[2], 16 * 1024);
  EXPECT_LE(sent[1] + sent[3], size + 16 * 1024);
  EXPECT_LE(sent[0] + sent[1] + sent[2] + sent[3], size * 11 / 10);

  EXPECT_TRUE(Logged(log, refused, {"address 1 of 5", "no connection", "next address"})) << log;
  EXPECT_TRUE(Logged(log, silent, {"address 2 of 5", "nothing received for 1000 ms while waiting"}))
      << log;
  EXPECT_TRUE(
      Logged(log, trickling, {"address 3 of 5", "less than 65536 bytes received in 1000 ms"}))
      << log;
  EXPECT_TRUE(Logged(log, otherBytes, {"address 4 of 5", "are not the file's"})) << log;
  EXPECT_TRUE(Logged(log, good, {"address 5 of 5", "complete", "finished by this address"})) << log;
}

TEST(RunUpdateFromMirrors, APackageCutAtHalfGoesOnFromTheNextAddressWithARange) {
  Game game;
  Mirrors mirrors(game);
  const std::string cut = mirrors.At(1, "cutpct=50,times=all");
  const std::string next = mirrors.At(2);
  mirrors.Use(cut, {next});

  const std::string log = mirrors.Run();

  auto expected = SuccessEvents(game);
  expected.insert(expected.begin() + 1, {kRetryingTips, kUpdating});
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_TRUE(mirrors.Installed());
  ExpectTheBarNeverGoesBack(game);
  const long long size = static_cast<long long>(mirrors.package.size());
  const long long half = size / 2;
  EXPECT_EQ(BytesSent(mirrors.paths[0]), half);
  // The rest, and the kept bytes' last 16 KiB again to compare.
  EXPECT_EQ(BytesSent(mirrors.paths[1]), size - half + 16 * 1024);
  EXPECT_TRUE(Logged(log, next,
                     {"the kept bytes' last 16384 agree, resumed at " + std::to_string(half) +
                          " of " + std::to_string(size) + " bytes",
                      "finished by this address"}))
      << log;
}

TEST(RunUpdateFromMirrors, OtherBytesFromTheFirstAreRefusedByTheDigestAndTheNextServesTheFile) {
  Game game;
  Mirrors mirrors(game);
  const std::string otherBytes = mirrors.At(1, "", true);
  const std::string good = mirrors.At(2);
  mirrors.Use(otherBytes, {good});

  const std::string log = mirrors.Run();

  auto expected = SuccessEvents(game);
  expected.insert(expected.begin() + 1, {kRetryingTips, kUpdating});
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_TRUE(mirrors.Installed());
  EXPECT_EQ(BytesSent(mirrors.paths[1]), static_cast<long long>(mirrors.package.size()));
  EXPECT_TRUE(Logged(log, otherBytes, {"is not the package's, the file starts over"})) << log;
}

TEST(RunUpdateFromMirrors, AfterEveryAddressTheFastestGoesOnUnderTheOrdinaryRules) {
  Game game;
  Mirrors mirrors(game, 160 * 1024);
  // 48 KiB a second: under the switch rate, over the least rate.
  const std::string slow = mirrors.At(1, "rate=49152");
  const std::string missing = mirrors.At(2, "fail=404,times=all");
  mirrors.Use(slow, {"http://127.0.0.1:1/refused.zip", missing});

  const std::string log = mirrors.Run();

  auto expected = SuccessEvents(game);
  expected.insert(expected.begin() + 1, {kRetryingTips, kRetryingTips, kRetryingTips, kUpdating});
  EXPECT_EQ(game.reporter.events(), expected);
  EXPECT_TRUE(mirrors.Installed());
  ExpectTheBarNeverGoesBack(game);
  // The slow one went on from its own bytes: none came twice but for those
  // on their way when its first attempt was left.
  const long long size = static_cast<long long>(mirrors.package.size());
  EXPECT_GE(BytesSent(mirrors.paths[0]), size);
  EXPECT_LE(BytesSent(mirrors.paths[0]), size + 32 * 1024);
  EXPECT_TRUE(Logged(log, slow, {"address 1 of 3", "less than 65536 bytes received in 1000 ms"}))
      << log;
  EXPECT_TRUE(Logged(log, missing, {"address 3 of 3", "HTTP 404"})) << log;
  EXPECT_TRUE(Logged(log, slow, {"attempt 1 of 4: resumed at", "finished by this address"})) << log;
}

struct UnusedMirrorCase {
  const char* name;
  bool digest;
  const char* mirror;  // "" for the good server's address
  const char* logged;
};

class UnusedMirrorTest : public testing::TestWithParam<UnusedMirrorCase> {};

// A mirror that may not or cannot be used is logged and never asked.
TEST_P(UnusedMirrorTest, IsLoggedAndNotAsked) {
  const UnusedMirrorCase& c = GetParam();
  Game game;
  Mirrors mirrors(game);
  const std::string good = mirrors.At(1);
  const std::string mirror = *c.mirror != '\0' ? std::string(c.mirror) : good;
  if (!c.digest) game.job.manifest.sha256.reset();
  mirrors.Use("http://127.0.0.1:1/" + mirrors.folder + "Lodestar.zip", {mirror});

  const std::string log = mirrors.Run();

  EXPECT_EQ(game.reporter.events().back(), "Finished(network)");
  EXPECT_EQ(CountRequests(mirrors.paths[0]), 0);
  EXPECT_TRUE(Logged(log, mirror, {"not used: ", c.logged})) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, UnusedMirrorTest,
    testing::Values(UnusedMirrorCase{"WithoutADigest", false, "", "names no SHA256"},
                    UnusedMirrorCase{"NoWebAddress", true, "ftp://127.0.0.1/Lodestar.zip",
                                     "no http or https address"},
                    UnusedMirrorCase{"NotAnAddress", true, "Lodestar.zip",
                                     "no http or https address"}),
    [](const testing::TestParamInfo<UnusedMirrorCase>& info) { return info.param.name; });

TEST(RunUpdateFromMirrors, CancelWhileAnAddressIsSilentEndsTheRunAtOnce) {
  Game game;
  Mirrors mirrors(game);
  const std::string trickling = mirrors.At(1, "rate=2048");
  const std::string silent = mirrors.At(2, "hold=3000");
  mirrors.Use(trickling, {silent});
  Closer closer(game.cancel, [&] { return CountRequests(mirrors.paths[1]) > 0; });
  game.Run();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(game.reporter.events().back(), "Finished(cancelled)");
  EXPECT_LT(ended - closer.cancelledAt(), 500ms);
  ExpectNothingLeftBehind(game);
}

// ---- Over HTTPS, with the test servers' certificates ----

// A manifest for a package served by the same server.
std::string HttpsManifest(const std::string& packageUrl, const std::string& package) {
  // The link is put in without JSON escaping, so it must hold no quote or backslash.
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
  // Each certificate case has a folder of its own, which keeps its request counts apart from those
  // of the other.
  const std::string folder = std::string("https-") + GetParam();
  const std::string base = TestTlsServerUrl(GetParam()) + "/" + folder;
  const std::string package = PackageBytes("infozip_addon.zip");
  const std::string manifestText = HttpsManifest(base + "/Lodestar-2.0.1.zip", package);
  ServeFile(folder + "/Lodestar-2.0.1.zip", package);
  ServeFile(folder + "/version.txt", manifestText);

  EXPECT_FALSE(FetchManifestFrom(base + "/version.txt"));

  Game game;
  const auto before = SnapshotTree(game.addons);
  // The manifest cannot be fetched from this server, so it is parsed from the text directly; that
  // lets the package download meet the certificate as well. Unlike an unreachable server, a
  // refused certificate is not tried again, hence no retry lines.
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
                           // Test names may not hold a hyphen, so "other-name" becomes
                           // "othername".
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace core
