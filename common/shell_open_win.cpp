#include "common/shell_open.h"

#include <windows.h>
#include <shellapi.h>

namespace common {

long long OpenWithShell(const std::string& target) {
  HINSTANCE result = ::ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result);
}

}  // namespace common
