/*
 * Checks which command CommandForControl gives for a control's name, running one parameterised
 * body over a table of names.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct NameCase {
  const char* name;
  Command command;
};

class CommandForControlTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CommandForControlTest, MatchesNamesIgnoringCase) {
  EXPECT_EQ(CommandForControl(GetParam().name), GetParam().command);
}

// Case is ignored but the whole name has to match: "BTNLAUNCH" gives LaunchOrUpdate, while
// "btnLaunch " with its trailing space and the bare prefix "btn" give None, as do an empty name
// and a control without a command.
INSTANTIATE_TEST_SUITE_P(
    Names, CommandForControlTest,
    ::testing::Values(
        NameCase{"btnBattleNet", Command::OpenGameSite}, NameCase{"btnBBS", Command::OpenForum},
        NameCase{"btnbbs", Command::OpenForum}, NameCase{"btnHomepage", Command::OpenHomepage},
        NameCase{"closebtn", Command::CloseWindow}, NameCase{"CloseBtn", Command::CloseWindow},
        NameCase{"minbtn", Command::MinimizeWindow}, NameCase{"btnLaunch", Command::LaunchOrUpdate},
        NameCase{"BTNLAUNCH", Command::LaunchOrUpdate},
        NameCase{"btnSelectWowPath", Command::ChooseGameDirectory}, NameCase{"", Command::None},
        NameCase{"lblTips", Command::None}, NameCase{"btnLaunch ", Command::None},
        NameCase{"btn", Command::None}));

}  // namespace
}  // namespace shell
