#include "core/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/game_folder.h"
#include "tests/core/recording_view.h"
#include "update/install/install_journal_win.h"
#include "update/install/staged_install.h"

namespace core {
namespace {

using Writes = std::vector<std::string>;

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
                      launcher.ManifestArrived(Offering("2.0"));
                      return true;
                    }};
  std::vector<UpdateJob> jobs;
  std::vector<std::string> programs;
  bool startSucceeds = true;

  Launch() {
    game.AddGame();
    game.AddVersion("1.0");
    launcher.RefreshState(game.path());
    view.writes.clear();
  }

  void Click() {
    launcher.LaunchOrUpdate(
        [this](UpdateJob job) {
          jobs.push_back(std::move(job));
          return startSucceeds;
        },
        [this](const std::string& program) { programs.push_back(program); });
  }
};

TEST(Launcher, WithAnUpdatePendingTheClickDisablesTheButtonAndStartsOneRun) {
  Launch launch;
  ASSERT_TRUE(launch.launcher.state().updateNeeded);

  launch.Click();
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
  launch.launcher.SetUpdateNeeded(false);

  launch.Click();

  EXPECT_EQ(launch.programs, std::vector<std::string>{launch.game.path() + "Wow.exe"});
  EXPECT_TRUE(launch.jobs.empty());
  EXPECT_TRUE(launch.view.writes.empty());
}

TEST(Launcher, ARefreshDuringARunCannotEnableTheButton) {
  Launch launch;
  launch.Click();
  launch.view.writes.clear();

  launch.launcher.RefreshState(launch.game.path());

  ASSERT_FALSE(launch.view.writes.empty());
  for (const std::string& write : launch.view.writes) EXPECT_NE(write, "EnableLaunch true");
}

TEST(Launcher, TheRunsFinishedReportEnablesTheButtonWhateverTheOutcome) {
  for (UpdateOutcome outcome : {UpdateOutcome::kInstalled, UpdateOutcome::kNetworkFailed,
                                UpdateOutcome::kDamaged, UpdateOutcome::kCancelled}) {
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

  EXPECT_EQ(launch.view.writes, (Writes{"EnableLaunch false", "EnableLaunch true"}));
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
  launch.launcher.SetUpdateNeeded(false);

  EXPECT_EQ(launch.view.writes,
            (Writes{"ShowTips tips", "SetProgress 3 of 7", "ShowVersion version"}));
  EXPECT_FALSE(launch.launcher.state().updateNeeded);
}

// ---- A refresh waiting for the manifest ----

const std::string kUpToDate = "ShowTips 当前为最新版本，点击开始运行启动游戏";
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

  Waiting() {
    older.AddGame();
    older.AddVersion("1.0");
    newer.AddGame();
    newer.AddVersion("3.0");
  }

  Writes Take() { return std::exchange(view.writes, {}); }

  void Click() {
    launcher.LaunchOrUpdate(
        [this](UpdateJob job) {
          jobs.push_back(std::move(job));
          return true;
        },
        [this](const std::string& program) { programs.push_back(program); });
  }
};

TEST(LauncherWaiting, TheCheckIsAnnouncedWithTheButtonUsableAndTheAnswerFinishesTheRefresh) {
  Waiting waiting;

  waiting.launcher.RefreshState(waiting.older.path());

  EXPECT_EQ(waiting.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + waiting.older.path(), kChecking}));
  EXPECT_TRUE(waiting.launcher.IsRefreshWaiting());
  EXPECT_EQ(waiting.fetches, 1);

  waiting.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_EQ(waiting.Take(), (Writes{kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0",
                                    "EnableLaunch true"}));
  EXPECT_FALSE(waiting.launcher.IsRefreshWaiting());
  EXPECT_TRUE(waiting.launcher.state().updateNeeded);
}

TEST(LauncherWaiting, NoManifestReportsTheNetworkAndTheNextRefreshAsksAgain) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Take();

  waiting.launcher.ManifestArrived(std::nullopt);

  EXPECT_EQ(waiting.Take(), (Writes{kNetwork, "EnableLaunch true"}));
  EXPECT_FALSE(waiting.launcher.state().manifest);
  waiting.launcher.RefreshState(waiting.older.path());
  EXPECT_EQ(waiting.fetches, 2);
  EXPECT_TRUE(waiting.launcher.IsRefreshWaiting());
}

TEST(LauncherWaiting, AFetchThatCannotStartIsANetworkFailureAtOnce) {
  Waiting waiting;
  waiting.fetchStarts = false;

  waiting.launcher.RefreshState(waiting.older.path());

  EXPECT_EQ(waiting.Take(), (Writes{"EnableLaunch true", "ShowGamePath " + waiting.older.path(),
                                    kChecking, kNetwork, "EnableLaunch true"}));
  EXPECT_FALSE(waiting.launcher.IsRefreshWaiting());
}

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
    EXPECT_EQ(waiting.Take(), Writes{"EnableLaunch false"});
    waiting.Click();  // a second click changes nothing

    waiting.launcher.ManifestArrived(c.answer);
    // The grace ends after the answer: nothing more happens.
    waiting.launcher.LaunchGraceEnded();

    EXPECT_FALSE(waiting.launcher.IsLaunchRemembered());
    EXPECT_EQ(waiting.jobs.size(), c.updates ? 1u : 0u);
    EXPECT_EQ(waiting.programs, c.updates
                                    ? std::vector<std::string>{}
                                    : std::vector<std::string>{waiting.older.path() + "Wow.exe"});
    // The answer's texts as ever, then what the click does to the button.
    const Writes writes = waiting.Take();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), c.updates ? "EnableLaunch false" : "EnableLaunch true");
  }
}

TEST(LauncherWaiting, WithoutAnAnswerWithinTheGraceTheGameStartsAndTheCheckGoesOnQuietly) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Click();
  waiting.Take();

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
  EXPECT_EQ(waiting.jobs.size(), 1u);
}

TEST(LauncherWaiting, AnotherFolderChosenForgetsTheClick) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.Click();
  waiting.launcher.RefreshState(waiting.newer.path());
  EXPECT_FALSE(waiting.launcher.IsLaunchRemembered());

  waiting.launcher.LaunchGraceEnded();
  waiting.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_TRUE(waiting.programs.empty());
  EXPECT_TRUE(waiting.jobs.empty());
}

TEST(LauncherWaiting, TheLatestFolderChosenMeanwhileIsWhatTheAnswerDescribes) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.launcher.RefreshState(waiting.empty.path());
  waiting.Take();

  waiting.launcher.RefreshState(waiting.newer.path());
  EXPECT_EQ(waiting.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + waiting.newer.path(), kChecking}));
  waiting.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_EQ(waiting.fetches, 1);
  EXPECT_EQ(waiting.Take(), (Writes{kUpToDate, "SetProgress 100 of 100", "ShowChangeLog log",
                                    "ShowVersion 当前版本：3.0", "EnableLaunch true"}));
  EXPECT_EQ(waiting.launcher.state().gameDirectory, waiting.newer.path());
  EXPECT_FALSE(waiting.launcher.state().updateNeeded);
}

TEST(LauncherWaiting, AFolderWithoutTheGameChosenMeanwhileKeepsTheWindowAndTheManifest) {
  Waiting waiting;
  waiting.launcher.RefreshState(waiting.older.path());
  waiting.launcher.RefreshState(waiting.empty.path());
  EXPECT_FALSE(waiting.launcher.IsRefreshWaiting());
  waiting.Take();

  waiting.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_TRUE(waiting.view.writes.empty());
  ASSERT_TRUE(waiting.launcher.state().manifest);
  EXPECT_EQ(waiting.launcher.state().gameDirectory, "");
  waiting.Click();
  EXPECT_TRUE(waiting.programs.empty());

  // The manifest held, the next refresh finishes at once without a fetch.
  waiting.launcher.RefreshState(waiting.older.path());
  EXPECT_EQ(waiting.fetches, 1);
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
  ASSERT_TRUE(WriteFileBytes(staged + "Lodestar.toc", "## Version: 2.0\n"));
  {
    update::InstallJournal journal;
    ASSERT_EQ(journal.Open(addons, true), update::InstallJournal::OpenResult::kOpened);
    update::JournalRecord record;
    record.replacedFolders = {"Lodestar"};
    record.swapping = true;
    ASSERT_TRUE(journal.Write(record));
  }
  ASSERT_TRUE(::MoveFileExA((addons + "Lodestar").c_str(), (replaced + "Lodestar").c_str(), 0));
  ASSERT_TRUE(
      ::MoveFileExA(staged.substr(0, staged.size() - 1).c_str(), (addons + "Lodestar").c_str(), 0));
}

// A launcher whose recoveries and fetches wait for the test, on the 1.0
// folder with a swap to 2.0 interrupted in it.
struct Interrupted : Waiting {
  GameFolder swapped;
  std::vector<std::string> recoveries;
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
    update::RecoverInterruptedInstall(gameDirectory + "Interface\\AddOns\\");
    deferring.RecoveryDone(gameDirectory);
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
      [&](const std::string& program) { interrupted.programs.push_back(program); });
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
  launcher.RefreshState(interrupted.older.path());
  launcher.RefreshState(interrupted.swapped.path());
  interrupted.Take();

  launcher.ManifestArrived(Offering("2.0"));
  EXPECT_TRUE(interrupted.view.writes.empty());

  interrupted.Recover(interrupted.swapped.path());

  EXPECT_EQ(interrupted.fetches, 1);
  EXPECT_EQ(interrupted.Take(), (Writes{"EnableLaunch true", kOffered, "ShowChangeLog log",
                                        "ShowVersion 当前版本：1.0"}));
  EXPECT_FALSE(launcher.IsRefreshWaiting());
}

TEST(LauncherRecovering, ARecoveryThatEndsAfterAnotherFolderWasChosenChangesNothing) {
  Interrupted interrupted;
  Launcher& launcher = interrupted.deferring;
  launcher.ManifestArrived(Offering("2.0"));
  launcher.RefreshState(interrupted.swapped.path());
  launcher.RefreshState(interrupted.newer.path());
  EXPECT_EQ(interrupted.Take().front(), "EnableLaunch false");

  interrupted.Recover(interrupted.swapped.path());

  EXPECT_TRUE(interrupted.view.writes.empty());
  EXPECT_EQ(launcher.state().gameDirectory, interrupted.newer.path());
  // Back to the first folder: put back by now, it is described at once.
  launcher.RefreshState(interrupted.swapped.path());
  EXPECT_EQ(interrupted.recoveries.size(), 1u);
  EXPECT_EQ(interrupted.Take(),
            (Writes{"EnableLaunch true", "ShowGamePath " + interrupted.swapped.path(), kOffered,
                    "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
}

TEST(LauncherRecovering, WithoutAThreadForItTheFolderIsPutBackAtOnce) {
  Interrupted interrupted;
  // The default launcher of the fixture has no recovery starter.
  Launcher& launcher = interrupted.launcher;
  launcher.ManifestArrived(Offering("2.0"));

  launcher.RefreshState(interrupted.swapped.path());

  EXPECT_FALSE(launcher.IsRecovering());
  EXPECT_EQ(
      interrupted.Take(),
      (Writes{"EnableLaunch false", "ShowGamePath " + interrupted.swapped.path(), kRecovering,
              "EnableLaunch true", kOffered, "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
  EXPECT_FALSE(update::HasInstallJournal(interrupted.swapped.path() + "Interface\\AddOns\\"));
}

// ---- The manifest's offer of a new updater program ----

// A launcher that hands the held manifest over for its updater offer, on game
// folders with the addon at 1.0 (an update pending) and 3.0 (up to date).
struct Offered {
  GameFolder older;
  GameFolder newer;
  RecordingView view;
  std::vector<std::string> handedOver;  // the manifests' versions
  Launcher launcher{
      view,
      [] { return true; },
      [](std::chrono::milliseconds) {},
      {},
      [this](const update::Manifest& manifest) { handedOver.push_back(manifest.version); }};
  std::vector<UpdateJob> jobs;
  std::vector<std::string> programs;

  Offered() {
    older.AddGame();
    older.AddVersion("1.0");
    newer.AddGame();
    newer.AddVersion("3.0");
  }

  void Click() {
    launcher.LaunchOrUpdate(
        [this](UpdateJob job) {
          jobs.push_back(std::move(job));
          return true;
        },
        [this](const std::string& program) { programs.push_back(program); });
  }
};

TEST(LauncherUpdaterOffer, WithNothingToUpdateTheAnswerHandsTheManifestOver) {
  Offered offered;
  offered.launcher.RefreshState(offered.newer.path());
  EXPECT_TRUE(offered.handedOver.empty());

  offered.launcher.ManifestArrived(Offering("2.0"));

  EXPECT_EQ(offered.handedOver, std::vector<std::string>{"2.0"});
  // The game still starts at once.
  offered.Click();
  EXPECT_EQ(offered.programs, std::vector<std::string>{offered.newer.path() + "Wow.exe"});
}

// The addon's update goes first: the offer waits until its run has ended,
// whatever its outcome.
TEST(LauncherUpdaterOffer, AnAddonUpdateGoesFirst) {
  Offered offered;
  offered.launcher.RefreshState(offered.older.path());
  offered.launcher.ManifestArrived(Offering("2.0"));
  ASSERT_TRUE(offered.launcher.state().updateNeeded);
  EXPECT_TRUE(offered.handedOver.empty());

  offered.Click();
  ASSERT_EQ(offered.jobs.size(), 1u);
  offered.launcher.ShowTips("更新中，请稍后");
  EXPECT_TRUE(offered.handedOver.empty());

  offered.launcher.SetUpdateNeeded(false);
  offered.launcher.Finished(UpdateOutcome::kInstalled);
  EXPECT_EQ(offered.handedOver, std::vector<std::string>{"2.0"});
}

TEST(LauncherUpdaterOffer, AClickRememberedForTheAnswerStartsTheAddonUpdateFirst) {
  Offered offered;
  offered.launcher.RefreshState(offered.older.path());
  offered.Click();
  ASSERT_TRUE(offered.launcher.IsLaunchRemembered());

  offered.launcher.ManifestArrived(Offering("2.0"));

  ASSERT_EQ(offered.jobs.size(), 1u);
  EXPECT_TRUE(offered.handedOver.empty());
  // A run that failed has gone first too: a new updater may mend it.
  offered.launcher.Finished(UpdateOutcome::kNetworkFailed);
  ASSERT_TRUE(offered.launcher.state().updateNeeded);
  EXPECT_EQ(offered.handedOver, std::vector<std::string>{"2.0"});
}

TEST(LauncherUpdaterOffer, NoManifestHandsNothingOver) {
  Offered offered;
  offered.launcher.RefreshState(offered.newer.path());
  offered.launcher.ManifestArrived(std::nullopt);
  offered.launcher.RefreshState(offered.newer.path());
  EXPECT_TRUE(offered.handedOver.empty());
}

}  // namespace
}  // namespace core
