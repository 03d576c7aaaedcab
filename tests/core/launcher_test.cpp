#include "core/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/game_folder.h"
#include "tests/core/recording_view.h"
#include "tests/support/zip_writer.h"
#include "update/install/install_journal_win.h"
#include "update/install/staged_install.h"

namespace core {
namespace {

using Writes = std::vector<std::string>;

// The change log text comes back in the expected writes as "ShowChangeLog log". No download link
// is set, because the jobs are collected here and not run.
std::optional<update::Manifest> Offering(const std::string& version) {
  update::Manifest manifest;
  manifest.version = version;
  manifest.fileName = "Lodestar.zip";
  manifest.changeLog = "log";
  return manifest;
}

// A launcher on a game folder with the addon at 1.0, offered version 2.0,
// recording what it starts.
struct Launch {
  GameFolder game;
  RecordingView view;
  // The manifest's answer comes at once.
  Launcher launcher{view, [this] {
                      // The answer arrives while RefreshState is still on the stack, before this
                      // callback has returned true, so the launcher has to cope with being
                      // re-entered here.
                      launcher.ManifestArrived(Offering("2.0"));
                      return true;
                    }};
  std::vector<UpdateJob> jobs;
  std::vector<std::string> programs;
  bool startSucceeds = true;
  bool gameStarts = true;

  Launch() {
    game.AddGame();
    game.AddVersion("1.0");
    // Comparing 1.0 with the offered 2.0 leaves updateNeeded true, the state in which each test
    // begins.
    launcher.RefreshState(game.path());
    // Drops the writes of the first refresh, so a test sees just those its own steps cause.
    view.writes.clear();
  }

  void Click() {
    launcher.LaunchOrUpdate(
        [this](UpdateJob job) {
          jobs.push_back(std::move(job));
          return startSucceeds;
        },
        [this](const std::string& program) {
          programs.push_back(program);
          return gameStarts;
        });
  }
};

TEST(Launcher, WithAnUpdatePendingTheClickDisablesTheButtonAndStartsOneRun) {
  Launch launch;
  ASSERT_TRUE(launch.launcher.state().updateNeeded);

  launch.Click();
  // The run begun by the first click has not been reported finished, so this click must add
  // neither a job nor a write.
  launch.Click();

  EXPECT_EQ(launch.view.writes, Writes{"EnableLaunch false"});
  ASSERT_EQ(launch.jobs.size(), 1u);
  EXPECT_EQ(launch.jobs[0].gameDirectory, launch.game.path());
  EXPECT_EQ(launch.jobs[0].manifest.version, "2.0");
  EXPECT_TRUE(launch.programs.empty());
  EXPECT_TRUE(launch.launcher.IsUpdateRunning());
}

TEST(Launcher, WithoutAnUpdateTheClickStartsTheGame) {
  Launch launch;
  // Clearing the flag by hand plays a folder that is up to date. It changes the state alone; the
  // expectation of no writes below covers this call too.
  launch.launcher.SetUpdateNeeded(false);

  launch.Click();

  // The folder path ends in a separator, so the file name is appended directly.
  EXPECT_EQ(launch.programs, std::vector<std::string>{launch.game.path() + "Wow.exe"});
  EXPECT_TRUE(launch.jobs.empty());
  EXPECT_TRUE(launch.view.writes.empty());
}

TEST(Launcher, AGameThatDoesNotStartSaysSoAndLeavesTheButtonUsable) {
  Launch launch;
  launch.launcher.SetUpdateNeeded(false);
  launch.gameStarts = false;

  launch.Click();
  launch.Click();

  EXPECT_EQ(launch.programs, std::vector<std::string>(2, launch.game.path() + "Wow.exe"));
  EXPECT_EQ(launch.view.writes, Writes(2, "ShowTips 未找到魔兽世界"));
}

TEST(Launcher, ARefreshDuringARunCannotEnableTheButton) {
  Launch launch;
  launch.Click();
  // Removes the "EnableLaunch false" of the click, leaving the list to the refresh.
  launch.view.writes.clear();

  launch.launcher.RefreshState(launch.game.path());

  // With no writes at all the loop below would pass without having checked anything.
  ASSERT_FALSE(launch.view.writes.empty());
  for (const std::string& write : launch.view.writes) EXPECT_NE(write, "EnableLaunch true");
}

TEST(Launcher, TheRunsFinishedReportEnablesTheButtonWhateverTheOutcome) {
  for (UpdateOutcome outcome : {UpdateOutcome::kInstalled, UpdateOutcome::kNetworkFailed,
                                UpdateOutcome::kDamaged, UpdateOutcome::kCancelled}) {
    // A new launcher for each outcome, since Finished ends the run that Click started.
    Launch launch;
    launch.Click();
    launch.view.writes.clear();

    launch.launcher.Finished(outcome);

    EXPECT_EQ(launch.view.writes, Writes{"EnableLaunch true"});
    EXPECT_FALSE(launch.launcher.IsUpdateRunning());
  }
}

TEST(Launcher, ARunThatCannotStartLeavesTheUpdatePendingAndTheButtonEnabled) {
  Launch launch;
  launch.startSucceeds = false;

  launch.Click();

  // The extra parentheses are needed: braces do not shield commas from the preprocessor, which
  // would split the list into several macro arguments.
  EXPECT_EQ(launch.view.writes, (Writes{"EnableLaunch false", "EnableLaunch true"}));
  // The flag survives the failed start, so a later click can try the update again.
  EXPECT_TRUE(launch.launcher.state().updateNeeded);
  EXPECT_FALSE(launch.launcher.IsUpdateRunning());
}

TEST(Launcher, ReportsOfARunReachTheWindowAndTheState) {
  Launch launch;
  launch.Click();
  launch.view.writes.clear();

  launch.launcher.ShowTips("tips");
  launch.launcher.SetProgress(3, 7);
  launch.launcher.ShowVersion("version");
  // Four calls but three writes: this one goes to the state and has no text in the window.
  launch.launcher.SetUpdateNeeded(false);

  EXPECT_EQ(launch.view.writes,
            (Writes{"ShowTips tips", "SetProgress 3 of 7", "ShowVersion version"}));
  EXPECT_FALSE(launch.launcher.state().updateNeeded);
}

TEST(Launcher, ARunThatFindsTheFolderNeedingAttentionLeavesTheNextClickToTheGame) {
  Launch launch;
  launch.Click();
  launch.launcher.ShowTips("插件文件夹异常，请检查");
  launch.launcher.Finished(UpdateOutcome::kFolderNeedsAttention);
  EXPECT_FALSE(launch.launcher.state().updateNeeded);

  launch.Click();

  EXPECT_EQ(launch.jobs.size(), 1u);
  EXPECT_EQ(launch.programs, std::vector<std::string>{launch.game.path() + "Wow.exe"});
}

// The folder being updated chosen again while the run goes on: the run's
// journal there is its own, and the status line stays the run's, even after
// another folder was shown meanwhile.
TEST(Launcher, ARefreshOfTheFolderBeingUpdatedLeavesTheRunsStatusAndPutsNothingBack) {
  Launch launch;
  GameFolder other;
  other.AddGame();
  other.AddVersion("1.5");
  launch.Click();
  const std::string addons = launch.game.path() + "Interface\\AddOns\\";
  update::InstallJournal running;
  ASSERT_EQ(running.Open(addons, true), update::InstallJournal::OpenResult::kOpened);
  ASSERT_TRUE(running.Write(update::JournalRecord{"Lodestar.zip", {}, {}, false}));
  // Before the run's first report, the status line is left as it is.
  launch.launcher.RefreshState(launch.game.path());
  for (const std::string& write : launch.view.writes) EXPECT_NE(write.rfind("ShowTips", 0), 0u);
  launch.launcher.ShowTips("更新中，请稍后");
  launch.view.writes.clear();

  for (const std::string* folder : {&launch.game.path(), &other.path(), &launch.game.path()}) {
    launch.launcher.RefreshState(*folder);
  }

  EXPECT_FALSE(launch.launcher.IsRecovering());
  Writes tips;
  for (const std::string& write : launch.view.writes) {
    EXPECT_NE(write, "EnableLaunch true");
    if (write.rfind("ShowTips ", 0) == 0) tips.push_back(write);
  }
  EXPECT_EQ(tips, (Writes{"ShowTips 更新中，请稍后", "ShowTips 发现新版本2.0，请点击运行更新插件",
                          "ShowTips 更新中，请稍后"}));
  EXPECT_EQ(running.record().package, "Lodestar.zip");
  EXPECT_TRUE(update::HasInstallJournal(addons));
}

// ---- A refresh waiting for the manifest ----

const std::string kUpToDate = "ShowTips 当前为最新版本，点击开始运行启动游戏";
// The version is part of the text, so this constant fits Offering("2.0") alone.
const std::string kOffered = "ShowTips 发现新版本2.0，请点击运行更新插件";
const std::string kNetwork = "ShowTips 网络连接失败，请重试！";
const std::string kChecking = "ShowTips 正在检查更新…";

// A launcher whose manifest fetches stay out until the test answers them, on
// game folders with the addon at 1.0 and 3.0.
struct Waiting {
  GameFolder older;
  GameFolder newer;
  GameFolder empty;
  RecordingView view;
  int fetches = 0;
  bool fetchStarts = true;
  std::vector<std::chrono::milliseconds> graces;
  Launcher launcher{view,
                    [this] {
                      ++fetches;
                      return fetchStarts;
                    },
                    [this](std::chrono::milliseconds grace) { graces.push_back(grace); }};
  std::vector<UpdateJob> jobs;
  std::vector<std::string> programs;
  bool gameStarts = true;

  // Unlike Launch, this does no refresh, so each test chooses the first folder itself.
  Waiting() {
    older.AddGame();
    older.AddVersion("1.0");
    newer.AddGame();
    newer.AddVersion("3.0");
  }

  // Returns the writes since the last call and leaves the list empty, so consecutive expectations
  // do not overlap.
  Writes Take() { return std::exchange(view.writes, {}); }

  void Click() { ClickOn(launcher); }

  // A click on another launcher of the same folders.
  void ClickOn(Launcher& clicked) {
    clicked.LaunchOrUpdate(
        [this](UpdateJob job) {
          jobs.push_back(std::move(job));
          return true;
        },
        [this](const std::string& program) {
          programs.push_back(program);
          return gameStarts;
        });
  }
};

TEST(LauncherWaiting, TheCheckIsAnnouncedWithTheButtonUsableAndTheAnswerFinishesTheRefresh) {
  Waiting waiting;

  waiting.launcher.RefreshState(waiting.older.path());

  // The folder is shown and the button enabled before the manifest is known; the status line is
  // all that tells of the check.
  EXPECT_EQ(waiting.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + waiting.older.path(), kChecking}));
  EXPECT_TRUE(waiting.launcher.IsRefreshWaiting());
  EXPECT_EQ(waiting.fetches, 1);

  waiting.launcher.ManifestArrived(Offering("2.0"));

  // The path is not shown a second time: the answer adds the texts that depend on the manifest and
  // then enables the button again.
  EXPECT_EQ(waiting.Take(), (Writes{kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0",
                                    "EnableLaunch true"}));
  EXPECT_FALSE(waiting.launcher.IsRefreshWaiting());
  EXPECT_TRUE(waiting.launcher.state().updateNeeded);
}

TEST(LauncherWaiting, NoManifestReportsTheNetworkAndTheNextRefreshAsksAgain) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Take();

  // An empty optional is how a failed fetch is reported.
  waiting.launcher.ManifestArrived(std::nullopt);

  EXPECT_EQ(waiting.Take(), (Writes{kNetwork, "EnableLaunch true"}));
  EXPECT_FALSE(waiting.launcher.state().manifest);
  // Since no manifest was stored, the same folder leads to a second fetch.
  waiting.launcher.RefreshState(waiting.older.path());
  EXPECT_EQ(waiting.fetches, 2);
  EXPECT_TRUE(waiting.launcher.IsRefreshWaiting());
}

TEST(LauncherWaiting, AFetchThatCannotStartIsANetworkFailureAtOnce) {
  Waiting waiting;
  waiting.fetchStarts = false;

  waiting.launcher.RefreshState(waiting.older.path());

  // The check is announced before the fetch is tried, so both status texts appear, the failure
  // last.
  EXPECT_EQ(waiting.Take(), (Writes{"EnableLaunch true", "ShowGamePath " + waiting.older.path(),
                                    kChecking, kNetwork, "EnableLaunch true"}));
  EXPECT_FALSE(waiting.launcher.IsRefreshWaiting());
}

// The click cannot be decided while the manifest is out, so it is remembered. With 1.0 installed,
// an offered 2.0 turns it into an update job, while an offered 1.0 or no manifest turns it into a
// start of the game.
TEST(LauncherWaiting, AClickMeanwhileIsDecidedByAnAnswerWithinTheGrace) {
  struct Case {
    const char* name;
    std::optional<update::Manifest> answer;
    bool updates;
  };
  for (const Case& c :
       {Case{"update offered", Offering("2.0"), true}, Case{"up to date", Offering("1.0"), false},
        Case{"no manifest", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    Waiting waiting;
    waiting.launcher.RefreshState(waiting.older.path());
    waiting.Take();

    waiting.Click();
    EXPECT_EQ(waiting.graces, (std::vector<std::chrono::milliseconds>{kLaunchGrace}));
    EXPECT_TRUE(waiting.launcher.IsLaunchRemembered());
    EXPECT_TRUE(waiting.programs.empty()) << "the game started before the update was known";
    // Remembering the click disables the button until the answer or the end of the grace decides
    // it.
    EXPECT_EQ(waiting.Take(), Writes{"EnableLaunch false"});
    waiting.Click();  // a second click changes nothing

    waiting.launcher.ManifestArrived(c.answer);
    // The grace ends after the answer: nothing more happens.
    waiting.launcher.LaunchGraceEnded();

    EXPECT_FALSE(waiting.launcher.IsLaunchRemembered());
    // Exactly one of the two lists gets an entry, so the click is neither lost nor carried out
    // twice.
    EXPECT_EQ(waiting.jobs.size(), c.updates ? 1u : 0u);
    EXPECT_EQ(waiting.programs, c.updates
                                    ? std::vector<std::string>{}
                                    : std::vector<std::string>{waiting.older.path() + "Wow.exe"});
    // The answer's texts as ever, then what the click does to the button.
    const Writes writes = waiting.Take();
    // Guards the call to back(), which must not be made on an empty list.
    ASSERT_GE(writes.size(), 2u);
    // An update run keeps the button disabled until it reports its end; a started game leaves it
    // usable.
    EXPECT_EQ(writes.back(), c.updates ? "EnableLaunch false" : "EnableLaunch true");
  }
}

TEST(LauncherWaiting, AGameThatDoesNotStartWhenTheGraceEndsSaysSo) {
  Waiting waiting;
  waiting.gameStarts = false;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Click();
  waiting.Take();

  waiting.launcher.LaunchGraceEnded();

  EXPECT_EQ(waiting.programs, std::vector<std::string>{waiting.older.path() + "Wow.exe"});
  EXPECT_EQ(waiting.Take(), (Writes{"EnableLaunch true", "ShowTips 未找到魔兽世界"}));
}

TEST(LauncherWaiting, WithoutAnAnswerWithinTheGraceTheGameStartsAndTheCheckGoesOnQuietly) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Click();
  waiting.Take();

  // The game need not wait for a slow server: the remembered click is carried out now, and the
  // refresh stays open for the answer.
  waiting.launcher.LaunchGraceEnded();

  EXPECT_EQ(waiting.programs, std::vector<std::string>{waiting.older.path() + "Wow.exe"});
  EXPECT_EQ(waiting.Take(), Writes{"EnableLaunch true"});
  EXPECT_TRUE(waiting.launcher.IsRefreshWaiting());

  // A late answer offering an update only describes the folder: nothing starts.
  waiting.launcher.ManifestArrived(Offering("2.0"));
  EXPECT_TRUE(waiting.jobs.empty());
  EXPECT_EQ(waiting.programs.size(), 1u);
  EXPECT_EQ(waiting.Take(), (Writes{kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0",
                                    "EnableLaunch true"}));
  // The next click starts the update the answer offered.
  waiting.Click();
  // The late answer set updateNeeded, so the click now leads to a job instead of the game.
  EXPECT_EQ(waiting.jobs.size(), 1u);
}

TEST(LauncherWaiting, AnotherFolderChosenForgetsTheClick) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Click();
  // The click was meant for the older folder, so it must not start anything in the one chosen now.
  waiting.launcher.RefreshState(waiting.newer.path());
  EXPECT_FALSE(waiting.launcher.IsLaunchRemembered());

  // The grace asked for by the forgotten click can still run out, and must then find nothing to
  // start.
  waiting.launcher.LaunchGraceEnded();
  // The newer folder holds 3.0 and is up to date against 2.0, so a click still remembered would
  // start the game here.
  waiting.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_TRUE(waiting.programs.empty());
  EXPECT_TRUE(waiting.jobs.empty());
}

TEST(LauncherWaiting, TheLatestFolderChosenMeanwhileIsWhatTheAnswerDescribes) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  // A folder without the game in between must not disturb the refresh that follows it.
  waiting.launcher.RefreshState(waiting.empty.path());
  waiting.Take();

  waiting.launcher.RefreshState(waiting.newer.path());
  EXPECT_EQ(waiting.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + waiting.newer.path(), kChecking}));
  waiting.launcher.ManifestArrived(Offering("2.0"));

  // The first fetch is still out when the third folder is chosen, so its answer serves that folder
  // and no second one is started.
  EXPECT_EQ(waiting.fetches, 1);
  // Installed 3.0 is above the offered 2.0, which counts as up to date and fills the progress bar.
  EXPECT_EQ(waiting.Take(), (Writes{kUpToDate, "SetProgress 100 of 100", "ShowChangeLog log",
                                    "ShowVersion 当前版本：3.0", "EnableLaunch true"}));
  EXPECT_EQ(waiting.launcher.state().gameDirectory, waiting.newer.path());
  EXPECT_FALSE(waiting.launcher.state().updateNeeded);
}

TEST(LauncherWaiting, AFolderWithoutTheGameChosenMeanwhileKeepsTheWindowAndTheManifest) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.launcher.RefreshState(waiting.empty.path());
  // No refresh is left to finish, although the fetch started for the older folder has not been
  // answered.
  EXPECT_FALSE(waiting.launcher.IsRefreshWaiting());
  waiting.Take();

  waiting.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_TRUE(waiting.view.writes.empty());
  // The answer is kept even though there is no folder to describe with it.
  ASSERT_TRUE(waiting.launcher.state().manifest);
  EXPECT_EQ(waiting.launcher.state().gameDirectory, "");
  // With an empty game directory there is nothing to start, so the click has no effect.
  waiting.Click();
  EXPECT_TRUE(waiting.programs.empty());

  // The manifest held, the next refresh finishes at once without a fetch.
  waiting.launcher.RefreshState(waiting.older.path());
  EXPECT_EQ(waiting.fetches, 1);
  // A held manifest lets the refresh run through in one go: no check is announced, and the button
  // is enabled once, at the start.
  EXPECT_EQ(waiting.Take(), (Writes{"EnableLaunch true", "ShowGamePath " + waiting.older.path(),
                                    kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
}

// ---- An install interrupted in the folder, put back first ----

const std::string kRecovering = "ShowTips 正在恢复插件，请稍后";

// Leaves the folder as an update to 2.0 killed in the middle of its swap
// leaves it: 1.0 moved aside, 2.0 moved in, the journal saying "swap".
void InterruptSwapTo20(const GameFolder& game) {
  const std::string addons = game.path() + "Interface\\AddOns\\";
  const std::string staged = addons + update::kStagingFolderName + "\\Lodestar\\";
  const std::string replaced = addons + update::kBackupFolderName + "\\";
  CreateFolders(staged);
  CreateFolders(replaced);
  // An ASSERT returns from this helper alone. If a step fails, the test is marked failed but still
  // goes on with a folder that is only partly prepared.
  ASSERT_TRUE(WriteFileBytes(staged + "Lodestar.toc", "## Version: 2.0\n"));
  {
    // The block ends the journal object's life before the folders move. The record itself stays on
    // disk, where the recovery finds it.
    update::InstallJournal journal;
    ASSERT_EQ(journal.Open(addons, true), update::InstallJournal::OpenResult::kOpened);
    update::JournalRecord record;
    record.replacedFolders = {"Lodestar"};
    record.swapping = true;
    ASSERT_TRUE(journal.Write(record));
  }
  // The old folder has to leave first: with no flags, MoveFileExA does not replace an existing
  // target.
  ASSERT_TRUE(::MoveFileExA((addons + "Lodestar").c_str(), (replaced + "Lodestar").c_str(), 0));
  // The last character is cut so that the source names the folder without its trailing separator,
  // ending in "Lodestar" instead of "Lodestar\".
  ASSERT_TRUE(
      ::MoveFileExA(staged.substr(0, staged.size() - 1).c_str(), (addons + "Lodestar").c_str(), 0));
}

// A launcher whose recoveries and fetches wait for the test, on the 1.0
// folder with a swap to 2.0 interrupted in it.
struct Interrupted : Waiting {
  GameFolder swapped;
  std::vector<std::string> recoveries;
  // The empty third argument leaves this launcher without a way to ask for a grace period. The
  // fourth takes the folder to recover and returns true as if the work had been started.
  Launcher deferring{view,
                     [this] {
                       ++fetches;
                       return true;
                     },
                     {},
                     [this](const std::string& gameDirectory) {
                       recoveries.push_back(gameDirectory);
                       return true;
                     }};

  Interrupted() {
    swapped.AddGame();
    swapped.AddVersion("1.0");
    InterruptSwapTo20(swapped);
  }

  void Recover(const std::string& gameDirectory) {
    deferring.RecoveryDone(
        gameDirectory, update::RecoverInterruptedInstall(gameDirectory + "Interface\\AddOns\\"));
  }
};

TEST(LauncherRecovering, TheFolderIsPutBackElsewhereBeforeAnythingReadsTheAddon) {
  Interrupted interrupted;
  Launcher& launcher = interrupted.deferring;

  launcher.RefreshState(interrupted.swapped.path());

  EXPECT_EQ(
      interrupted.Take(),
      (Writes{"EnableLaunch false", "ShowGamePath " + interrupted.swapped.path(), kRecovering}));
  EXPECT_EQ(interrupted.recoveries, std::vector<std::string>{interrupted.swapped.path()});
  EXPECT_TRUE(launcher.IsRecovering());
  EXPECT_EQ(interrupted.fetches, 0);
  // The same folder chosen again waits for the same recovery.
  launcher.RefreshState(interrupted.swapped.path());
  EXPECT_EQ(interrupted.recoveries.size(), 1u);
  interrupted.Take();
  // Nothing starts from a half-swapped folder.
  launcher.LaunchOrUpdate(
      [&](UpdateJob job) {
        interrupted.jobs.push_back(std::move(job));
        return true;
      },
      [&](const std::string& program) {
        interrupted.programs.push_back(program);
        return true;
      });
  EXPECT_TRUE(interrupted.jobs.empty());
  EXPECT_TRUE(interrupted.programs.empty());
  EXPECT_FALSE(launcher.IsLaunchRemembered());

  interrupted.Recover(interrupted.swapped.path());

  EXPECT_FALSE(launcher.IsRecovering());
  EXPECT_EQ(interrupted.Take(), (Writes{"EnableLaunch true", kChecking}));
  EXPECT_EQ(interrupted.fetches, 1);
  launcher.ManifestArrived(Offering("2.0"));
  // The version read is the one put back.
  EXPECT_EQ(interrupted.Take(), (Writes{kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0",
                                        "EnableLaunch true"}));
  EXPECT_TRUE(launcher.state().updateNeeded);
}

TEST(LauncherRecovering, AnAnswerThatComesMeanwhileWaitsForTheFolder) {
  Interrupted interrupted;
  Launcher& launcher = interrupted.deferring;
  // Starts the fetch whose answer will arrive while the next folder is being recovered.
  launcher.RefreshState(interrupted.older.path());
  launcher.RefreshState(interrupted.swapped.path());
  interrupted.Take();

  launcher.ManifestArrived(Offering("2.0"));
  // The manifest is stored, but the version on disk cannot be read yet, so nothing is shown.
  EXPECT_TRUE(interrupted.view.writes.empty());

  interrupted.Recover(interrupted.swapped.path());

  EXPECT_EQ(interrupted.fetches, 1);
  // The answer is already there, so no check is announced and the texts follow at once.
  EXPECT_EQ(interrupted.Take(), (Writes{"EnableLaunch true", kOffered, "ShowChangeLog log",
                                        "ShowVersion 当前版本：1.0"}));
  EXPECT_FALSE(launcher.IsRefreshWaiting());
}

TEST(LauncherRecovering, ARecoveryThatEndsAfterAnotherFolderWasChosenChangesNothing) {
  Interrupted interrupted;
  Launcher& launcher = interrupted.deferring;
  // Hands over a manifest before any folder is chosen, so the refreshes below need no fetch.
  launcher.ManifestArrived(Offering("2.0"));
  launcher.RefreshState(interrupted.swapped.path());
  launcher.RefreshState(interrupted.newer.path());
  // The list also holds the writes for the newer folder; its first entry shows that the recovery
  // had begun.
  EXPECT_EQ(interrupted.Take().front(), "EnableLaunch false");

  interrupted.Recover(interrupted.swapped.path());

  // The folder reported as ready is not the current one, so the window keeps describing the newer
  // folder.
  EXPECT_TRUE(interrupted.view.writes.empty());
  EXPECT_EQ(launcher.state().gameDirectory, interrupted.newer.path());
  // Back to the first folder: put back by now, it is described at once.
  launcher.RefreshState(interrupted.swapped.path());
  // The recovery left no interrupted install behind, so the folder is not sent for recovery again.
  EXPECT_EQ(interrupted.recoveries.size(), 1u);
  EXPECT_EQ(interrupted.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + interrupted.swapped.path(), kOffered,
                    "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
}

class FailedRecoveryTest : public testing::TestWithParam<update::RecoveryResult> {};

// Whatever kept the addon from being put back whole, the window goes no
// further over it: the addon is not read and no update offered, the status
// line says that the folder needs attention, the launch button starts the
// game, and the next refresh of the folder tries again.
TEST_P(FailedRecoveryTest, SaysTheFolderNeedsAttentionAndTheButtonStartsTheGame) {
  Interrupted interrupted;
  Launcher& launcher = interrupted.deferring;
  launcher.ManifestArrived(Offering("2.0"));
  launcher.RefreshState(interrupted.swapped.path());
  interrupted.Take();

  launcher.RecoveryDone(interrupted.swapped.path(), GetParam());

  EXPECT_FALSE(launcher.IsRecovering());
  EXPECT_FALSE(launcher.IsRefreshWaiting());
  EXPECT_EQ(interrupted.Take(), (Writes{"EnableLaunch true", "ShowTips 插件文件夹异常，请检查"}));
  EXPECT_FALSE(launcher.state().updateNeeded);
  launcher.LaunchOrUpdate(
      [&](UpdateJob job) {
        interrupted.jobs.push_back(std::move(job));
        return true;
      },
      [&](const std::string& program) {
        interrupted.programs.push_back(program);
        return true;
      });
  EXPECT_TRUE(interrupted.jobs.empty());
  EXPECT_EQ(interrupted.programs, std::vector<std::string>{interrupted.swapped.path() + "Wow.exe"});

  launcher.RefreshState(interrupted.swapped.path());
  EXPECT_EQ(interrupted.recoveries.size(), 2u);
  EXPECT_TRUE(launcher.IsRecovering());
}

INSTANTIATE_TEST_SUITE_P(Results, FailedRecoveryTest,
                         testing::Values(update::RecoveryResult::kFailed,
                                         update::RecoveryResult::kBusy,
                                         update::RecoveryResult::kSetAside,
                                         update::RecoveryResult::kNewerFormat),
                         [](const testing::TestParamInfo<update::RecoveryResult>& info) {
                           switch (info.param) {
                             case update::RecoveryResult::kFailed:
                               return "failed";
                             case update::RecoveryResult::kBusy:
                               return "busy";
                             case update::RecoveryResult::kSetAside:
                               return "set_aside";
                             default:
                               return "newer_format";
                           }
                         });

TEST(LauncherRecovering, AManifestAfterAFailedRecoveryOnlyIsKept) {
  Interrupted interrupted;
  Launcher& launcher = interrupted.deferring;
  launcher.RefreshState(interrupted.swapped.path());
  launcher.RecoveryDone(interrupted.swapped.path(), update::RecoveryResult::kFailed);
  interrupted.Take();

  launcher.ManifestArrived(Offering("2.0"));

  EXPECT_TRUE(interrupted.view.writes.empty());
  EXPECT_TRUE(launcher.state().manifest);
  EXPECT_FALSE(launcher.state().updateNeeded);
}

TEST(LauncherRecovering, WithoutAThreadForItTheFolderIsPutBackAtOnce) {
  Interrupted interrupted;
  // The default launcher of the fixture has no recovery starter.
  Launcher& launcher = interrupted.launcher;
  launcher.ManifestArrived(Offering("2.0"));

  launcher.RefreshState(interrupted.swapped.path());

  EXPECT_FALSE(launcher.IsRecovering());
  // Without a starter, RefreshState recovers on the calling thread. The recovery text and the
  // finished description therefore come out of a single call.
  EXPECT_EQ(
      interrupted.Take(),
      (Writes{"EnableLaunch false", "ShowGamePath " + interrupted.swapped.path(), kRecovering,
              "EnableLaunch true", kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
  // The journal must be gone, or the next refresh would take the folder for interrupted again.
  EXPECT_FALSE(update::HasInstallJournal(interrupted.swapped.path() + "Interface\\AddOns\\"));
}

// ---- The last install's files, checked while the window goes on ----

// Leaves the folder as a finished update to 2.0 leaves it: the journal says
// installed, 1.0 waits in the backup folder for the next start's check.
void FinishAnUpdateTo20(const GameFolder& game) {
  const std::string addons = game.path() + "Interface\\AddOns\\";
  ASSERT_TRUE(WriteMinizipArchive(addons + "Lodestar.zip",
                                  {{"Lodestar/Lodestar.toc", "## Version: 2.0\n", 0},
                                   {"Lodestar/Lodestar.lua", "-- 2.0\n", 0}}));
  update::InstallJournal journal;
  ASSERT_EQ(journal.Open(addons, true), update::InstallJournal::OpenResult::kOpened);
  ASSERT_EQ(update::InstallPackage(addons + "Lodestar.zip", addons, journal, std::atomic<bool>{}),
            update::InstallResult::kInstalled);
}

// A launcher whose checks and fetches wait for the test, its manifest held,
// on the folder of a finished update to 2.0.
struct Installed : Waiting {
  GameFolder updated;
  std::vector<std::string> checks;
  Launcher deferring{view,
                     [this] {
                       ++fetches;
                       return true;
                     },
                     {},
                     {},
                     [this](const std::string& gameDirectory) {
                       checks.push_back(gameDirectory);
                       return true;
                     }};

  Installed() {
    updated.AddGame();
    updated.AddVersion("1.0");
    FinishAnUpdateTo20(updated);
    deferring.ManifestArrived(Offering("2.0"));
  }

  std::string addons() const { return updated.path() + "Interface\\AddOns\\"; }

  void Check() { deferring.InstallChecked(updated.path(), update::CheckFinishedInstall(addons())); }

  void ClickDeferring() { ClickOn(deferring); }
};

TEST(LauncherChecking, TheLastInstallIsCheckedElsewhereAndTheGameCanStartMeanwhile) {
  Installed installed;
  Launcher& launcher = installed.deferring;

  launcher.RefreshState(installed.updated.path());

  // The window describes the new addon at once, the button on throughout.
  EXPECT_EQ(installed.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + installed.updated.path(), kUpToDate,
                    "SetProgress 100 of 100", "ShowChangeLog log", "ShowVersion 当前版本：2.0"}));
  EXPECT_EQ(installed.checks, std::vector<std::string>{installed.updated.path()});
  EXPECT_TRUE(launcher.IsCheckingInstall());
  EXPECT_FALSE(launcher.IsRecovering());
  // The same folder chosen again waits for the same check.
  launcher.RefreshState(installed.updated.path());
  EXPECT_EQ(installed.checks.size(), 1u);
  installed.Take();
  installed.ClickDeferring();
  EXPECT_EQ(installed.programs, std::vector<std::string>{installed.updated.path() + "Wow.exe"});

  installed.Check();

  EXPECT_FALSE(launcher.IsCheckingInstall());
  EXPECT_TRUE(installed.view.writes.empty());
  EXPECT_FALSE(update::HasInstallJournal(installed.addons()));
  EXPECT_FALSE(launcher.state().updateNeeded);
}

TEST(LauncherChecking, AnOldAddonPutBackIsDescribedWithTheUpdateOfferedAgain) {
  Installed installed;
  Launcher& launcher = installed.deferring;
  launcher.RefreshState(installed.updated.path());
  installed.Take();
  // What a power cut leaves of a file not yet written out.
  ASSERT_TRUE(WriteFileBytes(installed.addons() + "Lodestar\\Lodestar.lua", ""));

  installed.Check();

  EXPECT_EQ(installed.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + installed.updated.path(), kOffered,
                    "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
  EXPECT_TRUE(launcher.state().updateNeeded);
  EXPECT_FALSE(update::HasInstallJournal(installed.addons()));
}

TEST(LauncherChecking, APutBackAfterAnotherFolderWasChosenChangesNothing) {
  Installed installed;
  Launcher& launcher = installed.deferring;
  launcher.RefreshState(installed.updated.path());
  launcher.RefreshState(installed.newer.path());
  ASSERT_TRUE(WriteFileBytes(installed.addons() + "Lodestar\\Lodestar.lua", ""));
  installed.Take();

  installed.Check();

  EXPECT_TRUE(installed.view.writes.empty());
  EXPECT_EQ(launcher.state().gameDirectory, installed.newer.path());
}

TEST(LauncherChecking, WithoutAThreadForItTheFilesAreCheckedAtOnce) {
  Installed installed;
  // The default launcher of the fixture has no check starter.
  Launcher& launcher = installed.launcher;
  launcher.ManifestArrived(Offering("2.0"));
  ASSERT_TRUE(WriteFileBytes(installed.addons() + "Lodestar\\Lodestar.lua", ""));

  launcher.RefreshState(installed.updated.path());

  EXPECT_FALSE(launcher.IsCheckingInstall());
  EXPECT_EQ(installed.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + installed.updated.path(), kUpToDate,
                    "SetProgress 100 of 100", "ShowChangeLog log", "ShowVersion 当前版本：2.0",
                    "EnableLaunch true", "ShowGamePath " + installed.updated.path(), kOffered,
                    "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
}

// ---- The manifest's offer of a new updater program ----

// A launcher that answers its fetches at once and hands the held manifest
// over for its updater offer, on the folders of Waiting.
struct Offered : Waiting {
  std::vector<std::string> handedOver;  // the manifests' versions
  Launcher offering{
      view,
      [] { return true; },
      [](std::chrono::milliseconds) {},
      {},
      {},
      [this](const update::Manifest& manifest) { handedOver.push_back(manifest.version); }};

  void Click() { ClickOn(offering); }
};

TEST(LauncherUpdaterOffer, WithNothingToUpdateTheAnswerHandsTheManifestOver) {
  Offered offered;
  offered.offering.RefreshState(offered.newer.path());
  EXPECT_TRUE(offered.handedOver.empty());

  offered.offering.ManifestArrived(Offering("2.0"));

  EXPECT_EQ(offered.handedOver, std::vector<std::string>{"2.0"});
  // The game still starts at once.
  offered.Click();
  EXPECT_EQ(offered.programs, std::vector<std::string>{offered.newer.path() + "Wow.exe"});
}

// The addon's update goes first: the offer waits until its run has ended,
// whatever its outcome.
TEST(LauncherUpdaterOffer, AnAddonUpdateGoesFirst) {
  Offered offered;
  offered.offering.RefreshState(offered.older.path());
  offered.offering.ManifestArrived(Offering("2.0"));
  ASSERT_TRUE(offered.offering.state().updateNeeded);
  EXPECT_TRUE(offered.handedOver.empty());

  offered.Click();
  ASSERT_EQ(offered.jobs.size(), 1u);
  offered.offering.ShowTips("更新中，请稍后");
  EXPECT_TRUE(offered.handedOver.empty());

  offered.offering.SetUpdateNeeded(false);
  offered.offering.Finished(UpdateOutcome::kInstalled);
  EXPECT_EQ(offered.handedOver, std::vector<std::string>{"2.0"});
}

TEST(LauncherUpdaterOffer, AClickRememberedForTheAnswerStartsTheAddonUpdateFirst) {
  Offered offered;
  offered.offering.RefreshState(offered.older.path());
  offered.Click();
  ASSERT_TRUE(offered.offering.IsLaunchRemembered());

  offered.offering.ManifestArrived(Offering("2.0"));

  ASSERT_EQ(offered.jobs.size(), 1u);
  EXPECT_TRUE(offered.handedOver.empty());
  // A run that failed has gone first too: a new updater may mend it.
  offered.offering.Finished(UpdateOutcome::kNetworkFailed);
  ASSERT_TRUE(offered.offering.state().updateNeeded);
  EXPECT_EQ(offered.handedOver, std::vector<std::string>{"2.0"});
}

TEST(LauncherUpdaterOffer, NoManifestHandsNothingOver) {
  Offered offered;
  offered.offering.RefreshState(offered.newer.path());
  offered.offering.ManifestArrived(std::nullopt);
  offered.offering.RefreshState(offered.newer.path());
  EXPECT_TRUE(offered.handedOver.empty());
}

}  // namespace
}  // namespace core
