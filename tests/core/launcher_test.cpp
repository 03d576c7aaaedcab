#include "core/launcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/game_folder.h"
#include "tests/core/recording_view.h"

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
  Launcher launcher{view, [] { return Offering("2.0"); }};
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

}  // namespace
}  // namespace core
