// Responsiveness probe: starts a program and, from the moment its window
// exists, sends that window WM_NULL every 10 ms, timing each answer. A thread
// answers a message sent from another process only when it asks for
// messages, so the time to an answer is how long the window's thread was busy
// with something else: the longest one is the longest the window was frozen.
//
//   responsiveness_probe.exe WINDOW_CLASS PROGRAM PROBE_MS [close]
//
// Probes for PROBE_MS after the window appears. With "close", it then posts
// the close request the window's close button posts and times the process's
// end. Prints one line:
//   window_ms=A startup_block_ms=B longest_block_ms=C longest_at_ms=C2
//   over_50ms=D sends=E [window_gone_ms=F exit_ms=G exit_code=H]
// A: from CreateProcess until a window of WINDOW_CLASS owned by the process
// exists; B: the wait for the first answer (the window exists, its message
// loop has not run yet); C: the longest wait for any later answer, asked C2 ms
// after the first answer; D: how many later answers took longer than 50 ms;
// E: the answers timed after the first; F and G: from the close request until
// the window is gone and until the process has ended. Exit code 0 when all of
// it could be measured, 1 otherwise (the reason on stderr).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/unique_handle.h"
#include "tests/support/window_probe_win.h"

namespace {

using probe::FineTimer;
using probe::HasExited;
using probe::Stopwatch;

constexpr DWORD kWindowWaitMs = 120000;
constexpr DWORD kSendIntervalMs = 10;
// Far past any wait worth telling apart: a window that has not answered by
// then counts as frozen for the whole time.
constexpr UINT kAnswerTimeoutMs = 60000;
constexpr DWORD kExitWaitMs = 30000;
constexpr double kFrozenMs = 50.0;

// The time the window takes to answer WM_NULL; kAnswerTimeoutMs when it
// does not answer (or is gone).
double AnswerMs(HWND window) {
  const Stopwatch watch;
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &result)) {
    return kAnswerTimeoutMs;
  }
  return watch.ElapsedMs();
}

int Fail(const char* reason, HANDLE process) {
  std::fprintf(stderr, "responsiveness_probe: %s\n", reason);
  if (process != nullptr && !HasExited(process)) ::TerminateProcess(process, 1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "close") != 0)) {
    std::fprintf(stderr, "usage: responsiveness_probe WINDOW_CLASS PROGRAM PROBE_MS [close]\n");
    return 2;
  }
  const char* windowClass = argv[1];
  std::string commandLine = std::string("\"") + argv[2] + "\"";
  const double probeMs = std::atof(argv[3]);
  const bool close = argc == 5;
  const FineTimer fineTimer;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const Stopwatch sinceStart;
  if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return Fail("the program could not be started", nullptr);
  }
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);

  HWND window = nullptr;
  while ((window = probe::FindWindowOf(windowClass, info.dwProcessId, false)) == nullptr) {
    if (HasExited(process.get())) return Fail("the program ended without a window", nullptr);
    if (sinceStart.ElapsedMs() > kWindowWaitMs) return Fail("no window", process.get());
    ::Sleep(1);
  }
  const double windowMs = sinceStart.ElapsedMs();

  const double startupBlockMs = AnswerMs(window);
  double longestBlockMs = 0;
  double longestAtMs = 0;
  int frozen = 0;
  int sends = 0;
  const Stopwatch probing;
  while (probing.ElapsedMs() < probeMs) {
    ::Sleep(kSendIntervalMs);
    if (HasExited(process.get())) return Fail("the program ended while probed", nullptr);
    const double sentAtMs = probing.ElapsedMs();
    const double answerMs = AnswerMs(window);
    if (answerMs > longestBlockMs) {
      longestBlockMs = answerMs;
      longestAtMs = sentAtMs;
    }
    if (answerMs > kFrozenMs) ++frozen;
    ++sends;
  }
  std::printf(
      "window_ms=%.1f startup_block_ms=%.1f longest_block_ms=%.1f longest_at_ms=%.1f "
      "over_50ms=%d sends=%d",
      windowMs, startupBlockMs, longestBlockMs, longestAtMs, frozen, sends);

  if (close) {
    // What the close button posts.
    const Stopwatch closing;
    ::PostMessageA(window, WM_CLOSE, 1, 0);
    while (::IsWindow(window) && closing.ElapsedMs() < kExitWaitMs) ::Sleep(1);
    const double windowGoneMs = closing.ElapsedMs();
    if (::WaitForSingleObject(process.get(), kExitWaitMs) != WAIT_OBJECT_0) {
      std::printf("\n");
      return Fail("the program did not end after the close request", process.get());
    }
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.get(), &exitCode);
    std::printf(" window_gone_ms=%.1f exit_ms=%.1f exit_code=%lu", windowGoneMs,
                closing.ElapsedMs(), exitCode);
  }
  std::printf("\n");
  return 0;
}
