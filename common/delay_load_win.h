// The system DLLs the program loads on first use (cmake/DelayImports.cmake).
// On its own, the loader's helper ends the process when such a DLL or one of
// its functions cannot be found, at whatever call needs it first. The step that
// needs a DLL binds it first instead, so that a missing DLL or function is a
// failure of that step like any other.
#pragma once

#include <windows.h>

namespace delay_load {

// Loads the DLL a table names and binds every function the program takes from
// it. False, with nothing bound, when the DLL or one of those functions is
// missing. Cheap once bound; safe to call from any thread.
bool Bind(const IMAGE_DELAYLOAD_DESCRIPTOR& imports) noexcept;

}  // namespace delay_load

// The tables the delay-import libraries define, one per DLL. Declaring them
// costs nothing: only a table that is used is linked in.
#define LODESTAR_DELAY_IMPORTS(dll)                              \
  extern "C" const IMAGE_DELAYLOAD_DESCRIPTOR dll##_imports asm( \
      "__DELAY_IMPORT_DESCRIPTOR_lib" #dll "_delayed_a")

LODESTAR_DELAY_IMPORTS(wininet);
LODESTAR_DELAY_IMPORTS(bcrypt);
LODESTAR_DELAY_IMPORTS(comdlg32);
LODESTAR_DELAY_IMPORTS(shell32);
LODESTAR_DELAY_IMPORTS(gdiplus);
LODESTAR_DELAY_IMPORTS(shlwapi);

#undef LODESTAR_DELAY_IMPORTS
