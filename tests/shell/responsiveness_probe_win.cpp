// Responsiveness probe: starts a program and, from the moment its window
// exists, sends that window WM_NULL every 10 ms, timing each answer. A thread
// answers a message sent from another process only when it asks for
// messages, so the time to an answer is how long the window's thread was busy
// with something else: the longest one is the longest the window was frozen.
//
//   responsiveness_probe.exe WINDOW_CLASS PROGRAM PROBE_MS [close]
//   responsiveness_probe.exe WINDOW_CLASS PROGRAM PROBE_MS click X Y STARTED_FILE SETTLE_MS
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
//
// With "click", the first answer is followed at once by a left click at the
// client point X, Y, and PROBE_MS is the longest wait for the file
// STARTED_FILE to exist: probing goes on until it does, then SETTLE_MS
// longer, and the window is closed as with "close". The line then also
// holds, before the close's figures:
//   click_to_game_ms=I peak_working_set_mib=J alive=K
// I: from the click until STARTED_FILE exists, -1 when it did not within
// PROBE_MS; J: the program's peak working set at the end of the probing;
// K: 1 when the program still ran then. A program that ended meanwhile is
// not closed: its exit_code=H follows alone.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

struct Click {
  POINT at;
  std::string startedFile;
  double settleMs;
};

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

// A press and release at one point, queued as the mouse's own messages are,
// so the probe never waits on the window's handling of them. The toolkit
// clicks the control under the press when the release is still inside it.
void PostClick(HWND window, POINT at) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  ::PostMessageA(window, WM_MOUSEMOVE, 0, where);
  ::PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  ::PostMessageA(window, WM_LBUTTONUP, 0, where);
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

double PeakWorkingSetMib(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(process, &counters, sizeof counters)) return -1;
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

int Fail(const char* reason, HANDLE process) {
  std::fprintf(stderr, "responsiveness_probe: %s\n", reason);
  if (process != nullptr && !HasExited(process)) ::TerminateProcess(process, 1);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool close = argc == 5 && std::strcmp(argv[4], "close") == 0;
  std::optional<Click> click;
  if (argc == 9 && std::strcmp(argv[4], "click") == 0) {
    click = Click{POINT{std::atoi(argv[5]), std::atoi(argv[6])}, argv[7], std::atof(argv[8])};
  }
  if (argc != 4 && !close && !click) {
    std::fprintf(stderr,
                 "usage: responsiveness_probe WINDOW_CLASS PROGRAM PROBE_MS [close | click X Y "
                 "STARTED_FILE SETTLE_MS]\n");
    return 2;
  }
  const char* windowClass = argv[1];
  std::string commandLine = std::string("\"") + argv[2] + "\"";
  const double probeMs = std::atof(argv[3]);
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
  if (click) PostClick(window, click->at);
  double clickToGameMs = -1;
  double endMs = probeMs;
  while (probing.ElapsedMs() < endMs) {
    ::Sleep(kSendIntervalMs);
    if (HasExited(process.get())) {
      // What became of a clicked program is the figure asked for.
      if (click) break;
      return Fail("the program ended while probed", nullptr);
    }
    if (click && clickToGameMs < 0 && FileExists(click->startedFile)) {
      clickToGameMs = probing.ElapsedMs();
      endMs = clickToGameMs + click->settleMs;
    }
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

  if (click) {
    const double peakMib = PeakWorkingSetMib(process.get());
    const bool alive = !HasExited(process.get());
    std::printf(" click_to_game_ms=%.1f peak_working_set_mib=%.1f alive=%d", clickToGameMs, peakMib,
                alive ? 1 : 0);
    if (!alive) {
      DWORD exitCode = 0;
      ::GetExitCodeProcess(process.get(), &exitCode);
      std::printf(" exit_code=%lu\n", exitCode);
      return 0;
    }
  }

  if (close || click) {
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
