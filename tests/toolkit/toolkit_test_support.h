// Shared pieces of the toolkit tests: the generated test skins, a test window
// built from them and a message pump.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/ui_lib.h"

// The folder of the generated test skins, as Windows sees it, with "\" at the end.
std::string TestSkinFolder();
// Makes the named generated archive the resource archive; false when it fails.
bool UseTestSkin(const std::string& archive = "test_skin.zip");

// Handles the thread's messages for a while, the way the message loop does.
void PumpMessages(DWORD milliseconds);
// Handles messages until the condition holds or the time is up.
template <typename Condition>
bool PumpUntil(Condition done, DWORD milliseconds) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > milliseconds) return false;
    PumpMessages(5);
  }
  return true;
}

struct Notification {
  std::string type;
  std::string sender;
  WPARAM wParam;
};

// A window built from "Test.xml" of the resource archive that records what it
// is told.
class TestWindow : public WindowImplBase {
 public:
  void Notify(TNotifyUI& msg) override;
  void OnClick(TNotifyUI& msg) override;

  HWND CreateAt(int x, int y);
  CControlUI* Find(const char* name) { return m_PaintManager.FindControl(name); }

  std::vector<Notification> notifications;
  int clicks = 0;
  std::vector<WPARAM> closeRequests;
  bool destroyed = false;
  bool finalMessage = false;

 protected:
  const char* GetWindowClassName() const override { return "ToolkitTestWindow"; }
  std::string GetSkinFile() override { return "Test.xml"; }
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
};

// Pixel access to a frame of `width` pixels per row (0xAARRGGBB, premultiplied).
inline std::uint32_t PixelAt(const std::vector<std::uint32_t>& frame, int width, int x, int y) {
  return frame[static_cast<size_t>(y) * width + x];
}
