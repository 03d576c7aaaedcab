// Which command a click starts.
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

}  // namespace shell
