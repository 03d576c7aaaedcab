// Calls one function of every DLL the program loads on first use, binding it as
// the program's own steps do, and prints one line per DLL: "<dll>: ok" or
// "<dll>: failed (...)". The calls are the new copy's self-test's
// (shell/dll_checks_win.h), but for WinINet, which fetches a page for real.
// Exit code 0 when every DLL worked, 1 when one failed cleanly; a crash shows
// as anything else.
//   delay_load_probe.exe HTTP-URL EXPECTED-BODY
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/dll_checks_win.h"
#include "update/transfer/download.h"

namespace {

// The body must match EXPECTED-BODY byte for byte; otherwise the text that was read becomes the
// failure message.
std::string ProbeWininet(const char* url, const char* expectedBody) {
  update::RetryPolicy once;
  once.pauses.clear();
  const std::string body = update::HttpGetToString(url, once);
  return body == expectedBody ? "" : "read \"" + body + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: delay_load_probe HTTP-URL EXPECTED-BODY\n");
    return 2;
  }
  bool allWorked = true;
  for (const shell::DllCheck& step : shell::DelayLoadedDllChecks()) {
    const std::string failure =
        std::strcmp(step.dll, "wininet") == 0 ? ProbeWininet(argv[1], argv[2]) : step.check();
    if (failure.empty()) {
      std::printf("%s: ok\n", step.dll);
    } else {
      std::printf("%s: failed (%s)\n", step.dll, failure.c_str());
      allWorked = false;
    }
    std::fflush(stdout);
  }
  return allWorked ? 0 : 1;
}
