#include "commands.h"

#include <cctype>
#include <utility>

#include "control_names.h"

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

Command CommandForControl(const std::string& controlName) {
  static const std::pair<const char*, Command> kButtons[] = {
      {kBtnBattleNet, Command::OpenGameSite},  {kBtnBbs, Command::OpenForum},
      {kBtnHomepage, Command::OpenHomepage},   {kCloseBtn, Command::CloseWindow},
      {kMinBtn, Command::MinimizeWindow},      {kBtnLaunch, Command::LaunchOrUpdate},
      {kBtnSelectWowPath, Command::ChooseGameDirectory},
  };
  for (const auto& [name, command] : kButtons) {
    if (EqualsIgnoringCase(controlName, name)) return command;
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
