#include "commands.h"

#include <utility>

#include "ascii_case.h"
#include "control_names.h"

Command CommandForControl(const std::string& controlName) {
  static const std::pair<const char*, Command> kButtons[] = {
      {kBtnBattleNet, Command::OpenGameSite},
      {kBtnBbs, Command::OpenForum},
      {kBtnHomepage, Command::OpenHomepage},
      {kCloseBtn, Command::CloseWindow},
      {kMinBtn, Command::MinimizeWindow},
      {kBtnLaunch, Command::LaunchOrUpdate},
      {kBtnSelectWowPath, Command::ChooseGameDirectory},
  };
  for (const auto& [name, command] : kButtons) {
    if (EqualsIgnoringAsciiCase(controlName, name)) return command;
  }
  return Command::None;
}
