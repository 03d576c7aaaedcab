// The self-test a new copy of the program passes before it may replace the
// running one (update/self/self_update_win.h starts it): it binds every DLL the
// program loads on first use, reads its skin and lays out its window without
// showing it, checks its built-in publisher key and its SHA-256, and ends. It
// touches neither the network, nor the game folder, nor the addon.
#pragma once

#include <windows.h>

#include <string>

namespace shell {

struct SelfTestSetting {
  HINSTANCE instance;
  int skinResource;      // the skin archive's resource id
  const char* skinType;  // and type
  std::string folder;    // a folder to write the skin into, ending with "\"
  std::string ownVersion;
};

// Runs the checks in the order of update::SelfTestCheck; gives the exit code:
// 0 when every check passed, otherwise the first that failed.
int RunSelfTest(const SelfTestSetting& setting, const std::string& expectedVersion);

}  // namespace shell
