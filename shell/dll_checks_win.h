// One call into each DLL the program loads on first use, after binding it as
// the program's own steps bind it: what a new copy's self-test and
// tests/build/delay_load_probe_win.cpp ask of those DLLs. None of the calls
// touches the network or a file.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct DllCheck {
  const char* dll;
  // Empty when the DLL answered as it should; otherwise what went wrong.
  std::string (*check)();
};

// Every DLL of cmake/DelayImports.cmake, each with its check.
const std::vector<DllCheck>& DelayLoadedDllChecks();

}  // namespace shell
