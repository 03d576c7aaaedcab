// Toolkit benchmark on the product's skin: the cost of one full 716 x 459
// frame, and how many frames 10,000 progress changes spread over one second
// produce. Prints its figures; run it with run_toolkit_bench.py.
//
// usage: toolkit_bench.exe SKIN_ARCHIVE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "toolkit/dib_surface.h"
#include "toolkit/ui_lib.h"

namespace {

// The layout name is looked up in the resource folder and archive that main sets, so those calls
// have to come before Create.
class BenchWindow : public WindowImplBase {
 protected:
  const char* GetWindowClassName() const override { return "ToolkitBench"; }
  std::string GetSkinFile() override { return "UIMain.xml"; }
};

// Seconds as a fraction, from the performance counter. The frequency is fixed while the system
// runs, so it is asked for once.
double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

// Empties the message queue and returns without waiting. A message that the toolkit's
// TranslateMessage takes is not dispatched a second time.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (CPaintManagerUI::TranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Keeps the window alive for the given time. The wait ends on input or after 1 ms, which avoids a
// busy loop and still notices the end in time.
void PumpFor(double seconds) {
  double end = Now() + seconds;
  while (Now() < end) {
    Pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
}

// Milliseconds to put one finished frame on screen, as the window does.
double PresentCost(HWND window, const std::vector<std::uint32_t>& frame, int width, int height) {
  // The copy below takes the whole frame, so the frame must have exactly width x height pixels of
  // 4 bytes. A surface that is not ready gives -1 in place of a time.
  const toolkit::DibSurface surface(width, height);
  if (!surface.IsReady()) return -1;
  const int rounds = 100;
  double start = Now();
  for (int i = 0; i < rounds; ++i) {
    memcpy(surface.bits(), frame.data(), frame.size() * 4);
    RECT rc;
    GetWindowRect(window, &rc);
    POINT to = {rc.left, rc.top}, from = {0, 0};
    SIZE size = {width, height};
    // A constant alpha of 255 leaves the blending to each pixel's own alpha, which Windows expects
    // to be premultiplied into the colours.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const ScopedWindowDc screen(nullptr);
    UpdateLayeredWindow(window, screen.get(), &to, &size, surface.dc(), &from, 0, &blend,
                        ULW_ALPHA);
  }
  // Seconds for all rounds become milliseconds for one: 0.25 s over 100 rounds is 2.5 ms.
  double cost = (Now() - start) * 1000 / rounds;
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: toolkit_bench.exe SKIN_ARCHIVE\n");
    return 2;
  }
  std::string archive = argv[1];
  size_t separator = archive.find_last_of("\\/");
  std::string folder = separator == std::string::npos ? "" : archive.substr(0, separator);
  std::string name = separator == std::string::npos ? archive : archive.substr(separator + 1);
  CPaintManagerUI::SetInstance(GetModuleHandleA(nullptr));
  CPaintManagerUI::SetResourcePath(folder.c_str());
  if (!CPaintManagerUI::SetResourceZip(name.c_str())) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }

  BenchWindow window;
  window.Create(nullptr, "Toolkit bench", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE,
                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  window.CenterWindow();
  window.ShowWindow(true, true);
  // Gives the window time to handle its opening messages before anything is timed.
  PumpFor(0.5);
  CPaintManagerUI& manager = window.m_PaintManager;
  SIZE size = manager.GetInitSize();

  std::vector<std::uint32_t> frame;
  // Five untimed frames keep first-use costs, such as growing the buffer, out of the average.
  for (int i = 0; i < 5; ++i) manager.RenderFrame(&frame);
  const int rounds = 200;
  double start = Now();
  for (int i = 0; i < rounds; ++i) manager.RenderFrame(&frame);
  double drawMs = (Now() - start) * 1000 / rounds;
  double presentMs = PresentCost(window.GetHWND(), frame, size.cx, size.cy);
  std::printf("full frame %ldx%ld: draw %.2f ms, put on screen %.2f ms, total %.2f ms\n", size.cx,
              size.cy, drawMs, presentMs, drawMs + presentMs);

  auto* bar =
      static_cast<CProgressUI*>(manager.FindControl("pbDownload")
                                    ? manager.FindControl("pbDownload")->GetInterface("Progress")
                                    : nullptr);
  if (!bar) {
    std::fprintf(stderr, "the layout has no pbDownload\n");
    return 1;
  }
  const int changes = 10000;
  // With the maximum equal to the number of changes, each step below sets a different value.
  bar->SetMaxValue(changes);
  PumpFor(0.2);
  int framesBefore = manager.GetFrameCount();
  start = Now();
  for (int i = 1; i <= changes; ++i) {
    // Each due time counts from the start, so delays do not add up: change 5,000 is due at 0.5 s.
    // When a change is already late, the loop below is skipped and the values catch up without
    // pumping.
    double due = start + static_cast<double>(i) / changes;
    while (Now() < due) Pump();
    bar->SetValue(i);
  }
  double spread = Now() - start;
  // Lets a frame still pending for the last changes be counted. The spread was taken before this,
  // so the wait does not lower the rate.
  PumpFor(0.2);
  int frames = manager.GetFrameCount() - framesBefore;
  std::printf("%d progress changes over %.3f s: %d frames (%.1f per second)\n", changes, spread,
              frames, frames / spread);
  DestroyWindow(window.GetHWND());
  return 0;
}
