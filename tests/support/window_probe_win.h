// What the probes share that start a program and time its window from
// another process.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstring>

namespace probe {

// The performance counter is the same for every process of the machine, so
// another program's counter values convert too.
class Stopwatch {
 public:
  Stopwatch() {
    ::QueryPerformanceFrequency(&frequency_);
    ::QueryPerformanceCounter(&start_);
  }
  double ElapsedMs() const {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return MsAt(now.QuadPart);
  }
  double MsAt(long long counter) const {
    return static_cast<double>(counter - start_.QuadPart) * 1000.0 /
           static_cast<double>(frequency_.QuadPart);
  }

 private:
  LARGE_INTEGER frequency_{};
  LARGE_INTEGER start_{};
};

// A Sleep sleeps at least a whole scheduler tick (often 15.6 ms) unless the
// timer resolution is raised for the probe's lifetime.
class FineTimer {
 public:
  FineTimer() { ::timeBeginPeriod(1); }
  ~FineTimer() { ::timeEndPeriod(1); }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};

inline bool HasExited(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

struct WindowSearch {
  const char* windowClass;
  DWORD processId;
  bool visibleOnly;
  HWND found;
};

inline BOOL CALLBACK PickWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  if (owner != search->processId || std::strcmp(name, search->windowClass) != 0 ||
      (search->visibleOnly && !::IsWindowVisible(window)))
    return TRUE;
  search->found = window;
  return FALSE;
}

// A top-level window of windowClass that processId owns; with visibleOnly, a
// visible one.
inline HWND FindWindowOf(const char* windowClass, DWORD processId, bool visibleOnly) {
  WindowSearch search{windowClass, processId, visibleOnly, nullptr};
  ::EnumWindows(PickWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace probe
