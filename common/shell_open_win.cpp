/*
 * Binds shell32 before calling into it, so a missing DLL returns an error code of 32 or less, as
 * ShellExecute's own failures do.
 */
#include "common/shell_open.h"

#include <windows.h>
#include <shellapi.h>

#include "common/delay_load_win.h"

namespace common {

long long OpenWithShell(const std::string& target) {
  if (!delay_load::Bind(shell32_imports)) return SE_ERR_DLLNOTFOUND;
  HINSTANCE result = ::ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result);
}

}  // namespace common
