/*
 * Points the paint manager at the test skins, pumps the thread's messages and records what a
 * TestWindow is told. Apart from OnClick, the overrides also pass the event to WindowImplBase, so
 * the window goes on working while it is watched.
 */
#include "tests/toolkit/toolkit_test_support.h"

#include "tests/support/test_support.h"

std::string TestSkinFolder() { return ToWinePath(TOOLKIT_TEST_SKIN_DIR) + "\\"; }

bool UseTestSkin(const std::string& archive) {
  CPaintManagerUI::SetResourcePath(TestSkinFolder().c_str());
  return CPaintManagerUI::SetResourceZip(archive.c_str());
}

void PumpMessages(DWORD milliseconds) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message taken here, for example by a filter, is not dispatched to its window.
      if (CPaintManagerUI::TranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    // Waits up to 1 ms for new messages, so the loop does not spin.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  } while (GetTickCount() - start < milliseconds);
}

void TestWindow::Notify(TNotifyUI& msg) {
  // A notification without a sender is stored with an empty name.
  notifications.push_back(
      Notification{msg.sType, msg.pSender ? msg.pSender->GetName() : "", msg.wParam});
  WindowImplBase::Notify(msg);
}

void TestWindow::OnClick(TNotifyUI&) { ++clicks; }

HWND TestWindow::CreateAt(int x, int y) {
  return Create(nullptr, "Toolkit test", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, x, y,
                CW_USEDEFAULT, CW_USEDEFAULT);
}

LRESULT TestWindow::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  closeRequests.push_back(wParam);
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT TestWindow::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  destroyed = true;
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void TestWindow::OnFinalMessage(HWND hWnd) {
  // The flag comes after the base class's work, so a test that waits for it finds that work done.
  WindowImplBase::OnFinalMessage(hWnd);
  finalMessage = true;
}
