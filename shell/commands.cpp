/*
 * Finds the command for a clicked control by searching a fixed table of names; a name without a
 * row gives None, on which the window does nothing.
 */
#include "shell/commands.h"

#include <utility>

#include "common/ansi_text.h"
#include "shell/control_names.h"

namespace shell {

Command CommandForControl(const std::string& controlName) {
  // A new button needs a row here and a case in UIMainFrame::OnClick.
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
    if (common::EqualsIgnoringCase(controlName, name)) return command;
  }
  return Command::None;
}

}  // namespace shell
