#include "shell/commands.h"

#include <utility>

#include "common/ansi_text.h"
#include "shell/control_names.h"

namespace shell {

namespace {

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         common::EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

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
    if (common::EqualsIgnoringCase(controlName, name)) return command;
  }
  return Command::None;
}

bool IsWebAddress(const std::string& target) {
  for (const char* scheme : {"http://", "https://"}) {
    if (StartsWithIgnoringCase(target, scheme) && target.size() > std::string(scheme).size()) {
      return true;
    }
  }
  return false;
}

}  // namespace shell
