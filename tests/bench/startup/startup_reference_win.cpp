// The yardstick for the start-up benchmark: the least a Win32 program does to
// put a window of the updater's size on screen and wait for input.
//
// Like the updater, it writes when it reached WinMain and when its first frame
// was drawn to the file named by LODESTAR_STARTUP_PHASES, so that both windows
// count as on screen at the same point: once their first frame is drawn.
#include <windows.h>

#include <cstdio>

#include "common/unique_handle.h"

namespace {

constexpr char kWindowClass[] = "LodestarStartupReference";
constexpr char kWindowTitle[] = "Startup reference";
constexpr char kPhasesVariable[] = "LODESTAR_STARTUP_PHASES";
constexpr int kWidth = 716;
constexpr int kHeight = 459;
constexpr UINT kWritePhasesMessage = WM_APP;

long long g_processStarted = 0;
long long g_firstFrame = 0;

long long Now() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Unshared until it is closed, so a reader that can open it finds it whole.
void WritePhases() {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableA(kPhasesVariable, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  const UniqueFileHandle file(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  char report[128];
  const int size = std::snprintf(report, sizeof report, "process_started %lld\nfirst_frame %lld\n",
                                 g_processStarted, g_firstFrame);
  DWORD written = 0;
  if (size > 0) ::WriteFile(file.get(), report, static_cast<DWORD>(size), &written, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWritePhasesMessage) {
    WritePhases();
    return 0;
  }
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  g_processStarted = Now();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!::RegisterClassA(&windowClass)) return 1;

  HWND window =
      ::CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ::ShowWindow(window, showCommand);
  // Paints the background now: the first frame.
  ::UpdateWindow(window);
  g_firstFrame = Now();
  // Written from the loop, so that writing it does not delay the loop's start.
  ::PostMessageA(window, kWritePhasesMessage, 0, 0);

  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
