#include "common/shell_open.h"

#include <windows.h>
#include <shellapi.h>

#include "common/delay_load_win.h"
#include "common/diagnostic_log.h"

namespace common {

long long OpenWithShell(const std::string& target) {
  if (!delay_load::Bind(shell32_imports)) return SE_ERR_DLLNOTFOUND;
  HINSTANCE result = ::ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result);
}

bool StartProgram(const std::string& path) {
  const long long result = OpenWithShell(path);
  // Above 32 the shell started the program; up to 32 it is an error code.
  if (result > 32) return true;
  LogEvent("start", path, "shell error " + std::to_string(result));
  return false;
}

}  // namespace common
