#include "commands.h"

#include <utility>

#include "ascii_case.h"
#include "control_names.h"

namespace {

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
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
    if (EqualsIgnoringAsciiCase(controlName, name)) return command;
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
