/*
 * Keeps each phase's first counter reading in one array without a lock, and the first kRefreshDone
 * mark also writes the report.
 */
#include <windows.h>

#include "common/unique_handle.h"
#include "shell/startup_phases.h"

namespace shell {

namespace {

StartupPhaseTicks g_ticks{};

void WriteReport(const std::string& path) {
  // Not shared until it is whole: a reader that opens it finds every line.
  const UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string report = StartupPhaseReport(g_ticks);
  DWORD written = 0;
  ::WriteFile(file.get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
}

}  // namespace

void MarkStartupPhase(StartupPhase phase) {
  long long& mark = g_ticks[static_cast<int>(phase)];
  // Every later manifest answer marks kRefreshDone again; returning here keeps the first reading
  // and a single report.
  if (mark != 0) return;
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  mark = now.QuadPart;
  if (phase != StartupPhase::kRefreshDone) return;
  char path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableA(kStartupPhasesVariable, path, sizeof path);
  // The length is 0 for an unset variable and the needed size for a path that does not fit; both
  // write nothing.
  if (length > 0 && length < sizeof path) WriteReport(path);
}

}  // namespace shell
