// Which command a click starts, and which change-log links may open.
#pragma once

#include <string>

namespace shell {

enum class Command {
  None,
  OpenGameSite,
  OpenForum,
  OpenHomepage,
  CloseWindow,
  MinimizeWindow,
  LaunchOrUpdate,
  ChooseGameDirectory,
};

// The command behind a button, by its name ignoring letter case.
Command CommandForControl(const std::string& controlName);

// The change log comes from the network: only web addresses may be opened
// from it, never files or programs.
bool IsWebAddress(const std::string& target);

}  // namespace shell
