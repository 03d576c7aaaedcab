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

struct AddressCase {
  const char* target;
  bool web;
};

class IsWebAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(IsWebAddressTest, OnlyHttpAndHttpsAddressesOpen) {
  EXPECT_EQ(IsWebAddress(GetParam().target), GetParam().web) << GetParam().target;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, IsWebAddressTest,
    ::testing::Values(AddressCase{"http://bbs.example.cn/thread/1", true},
                      AddressCase{"https://example.cn/", true},
                      AddressCase{"HTTP://EXAMPLE.CN", true}, AddressCase{"http://", false},
                      AddressCase{"C:\\Windows\\notepad.exe", false},
                      AddressCase{"calc.exe", false}, AddressCase{"file:///C:/x.bat", false},
                      AddressCase{"ftp://example.cn/x", false},
                      AddressCase{"javascript:alert(1)", false},
                      AddressCase{" http://example.cn", false},
                      AddressCase{"\\\\server\\share\\run.exe", false}, AddressCase{"", false}));

}  // namespace
}  // namespace shell
