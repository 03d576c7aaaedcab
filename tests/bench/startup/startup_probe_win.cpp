// Start-up probe: starts a program and measures how long it takes until its
// window is on screen and until that window's thread runs its message loop.
//
//   startup_probe.exe WINDOW_CLASS PROGRAM [PHASES_FILE]
//
// Prints one line "window_ms=... loop_ms=... exit_code=..." on success. The
// window counts as on screen once a visible top-level window of WINDOW_CLASS
// owned by the started process exists (polled every millisecond). The loop
// counts as running once that window answers WM_NULL: a thread answers a
// message sent from another process only when it asks for messages, so work
// done before the loop starts delays the answer.
//
// With PHASES_FILE, the program is started with LODESTAR_STARTUP_PHASES naming
// it; the program writes its start-up phases there ("NAME COUNTER" lines, the
// performance counter's value): the updater once its first refresh is done,
// the minimal window once its loop runs. The probe waits for the file and adds
// each phase to its line as "NAME_ms=...", in milliseconds from CreateProcess
// like the others. The probe then closes the window and waits for the process
// to end.
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_handle.h"
#include "tests/support/window_probe_win.h"

namespace {

using probe::FineTimer;
using probe::HasExited;
using probe::Stopwatch;

constexpr DWORD kWindowWaitMs = 120000;
constexpr DWORD kLoopWaitMs = 120000;
constexpr DWORD kExitWaitMs = 30000;
constexpr DWORD kPhasesWaitMs = 120000;
constexpr DWORD kPollIntervalMs = 1;
constexpr char kPhasesVariable[] = "LODESTAR_STARTUP_PHASES";

using Phases = std::vector<std::pair<std::string, long long>>;

// The phases once the file is there and whole: the program keeps it unshared
// until it has written every line.
bool ReadPhases(const char* path, Phases* phases) {
  const UniqueFileHandle file(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  std::istringstream lines(text);
  std::string name;
  long long counter = 0;
  phases->clear();
  while (lines >> name >> counter) phases->emplace_back(name, counter);
  return !phases->empty();
}

std::string QuotedCommandLine(const char* program) { return std::string("\"") + program + "\""; }

int Fail(const char* what, HANDLE process) {
  std::fprintf(stderr, "startup_probe: %s\n", what);
  if (process != nullptr && !HasExited(process)) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, kExitWaitMs);
  }
  return 1;
}

int Probe(const char* windowClass, const char* program, const char* phasesFile) {
  FineTimer fineTimer;
  if (phasesFile != nullptr) {
    ::DeleteFileA(phasesFile);
    ::SetEnvironmentVariableA(kPhasesVariable, phasesFile);
  }
  std::string commandLine = QuotedCommandLine(program);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};

  const Stopwatch clock;
  if (!::CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::fprintf(stderr, "startup_probe: cannot start %s (error %lu)\n", program, ::GetLastError());
    return 1;
  }
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);

  HWND window = nullptr;
  while ((window = probe::FindWindowOf(windowClass, info.dwProcessId, true)) == nullptr) {
    if (HasExited(process.get()))
      return Fail("the program ended before its window showed", nullptr);
    if (clock.ElapsedMs() > kWindowWaitMs) return Fail("no window appeared", process.get());
    ::Sleep(kPollIntervalMs);
  }
  const double windowMs = clock.ElapsedMs();

  DWORD_PTR ignored = 0;
  if (!::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, kLoopWaitMs, &ignored)) {
    return Fail("the window's thread never answered", process.get());
  }
  const double loopMs = clock.ElapsedMs();

  Phases phases;
  if (phasesFile != nullptr) {
    while (!ReadPhases(phasesFile, &phases)) {
      if (HasExited(process.get()))
        return Fail("the program ended before it wrote its start-up phases", nullptr);
      if (clock.ElapsedMs() > kPhasesWaitMs)
        return Fail("the program wrote no start-up phases", process.get());
      ::Sleep(kPollIntervalMs);
    }
  }

  ::PostMessageA(window, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(process.get(), kExitWaitMs) != WAIT_OBJECT_0) {
    return Fail("the program did not end after its window was closed", process.get());
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.get(), &exitCode);
  std::printf("window_ms=%.1f loop_ms=%.1f exit_code=%lu", windowMs, loopMs, exitCode);
  for (const auto& [name, counter] : phases)
    std::printf(" %s_ms=%.1f", name.c_str(), clock.MsAt(counter));
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: startup_probe WINDOW_CLASS PROGRAM [PHASES_FILE]\n");
    return 2;
  }
  return Probe(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
}
