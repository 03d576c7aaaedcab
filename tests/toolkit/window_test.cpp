/*
 * Drives a real window built from the test skin through creation, closing, drawing, posted tasks,
 * message filters, mouse, keyboard and a change of scale. The fixture creates the window and waits
 * for its first frame; the test body then runs on the window's own thread, so whatever is posted
 * arrives only while that thread pumps messages. Some tests send messages straight to the window
 * and can check at once. Others inject system input through RunInput and must wait for its effect.
 * Most outcomes are read from the records TestWindow keeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // The archive must be set before the window is created, because creation builds the window
    // from the archive's "Test.xml".
    ASSERT_TRUE(UseTestSkin());
    window.reset(new TestWindow);
    ASSERT_NE(window->CreateAt(100, 100), nullptr);
    hwnd = window->GetHWND();
    // The first frame.
    ASSERT_TRUE(PumpUntil([&] { return window->m_PaintManager.GetFrameCount() > 0; }, 3000));
  }
  void TearDown() override {
    // Runs even when SetUp stopped at a failed assertion, hence the test for a null window. Tests
    // that closed the window themselves leave nothing to destroy.
    if (window && IsWindow(hwnd)) DestroyWindow(hwnd);
    // Handles what is left in the queue while the TestWindow object still exists; the fixture
    // releases it only afterwards.
    PumpMessages(10);
  }

  std::unique_ptr<TestWindow> window;
  // Kept apart from window->GetHWND(), which turns null once the window is gone, so a test can
  // still ask IsWindow about the old handle.
  HWND hwnd = nullptr;
};

// CreateAt asks for an overlapped window of default size, so the 300 by 200 size and the missing
// caption and sizing border must come from the skin set-up. A client area as large as the window
// shows that no frame is left.
TEST_F(WindowTest, CreationSkinsTheWindow) {
  RECT rc;
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 200);
  LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  EXPECT_NE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  char className[64] = {};
  GetClassNameA(hwnd, className, sizeof(className));
  EXPECT_STREQ(className, "ToolkitTestWindow");
  EXPECT_NE(window->Find("btnOk"), nullptr);
}

TEST_F(WindowTest, CenterWindowCentresOnTheWorkAreaWithoutResizing) {
  window->CenterWindow();
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT rc;
  GetWindowRect(hwnd, &rc);
  const RECT& work = monitor.rcWork;
  EXPECT_EQ(rc.right - rc.left, 300);
  EXPECT_EQ(rc.bottom - rc.top, 200);
  // On a work area from 0 to 1920 the left edge would be (1920 - 300) / 2 = 810.
  EXPECT_EQ(rc.left, work.left + (work.right - work.left - 300) / 2);
  EXPECT_EQ(rc.top, work.top + (work.bottom - work.top - 200) / 2);
}

// Close only posts its request, so the list stays empty until messages are pumped. The 7 then
// arrives as the wParam of OnClose.
TEST_F(WindowTest, CloseAsksWithTheResultAndTheWindowGoes) {
  window->Close(7);
  EXPECT_TRUE(window->closeRequests.empty()) << "posted, not sent";
  ASSERT_TRUE(PumpUntil([&] { return window->finalMessage; }, 2000));
  EXPECT_EQ(window->closeRequests, std::vector<WPARAM>{7});
  EXPECT_TRUE(window->destroyed);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window->GetHWND(), nullptr);
  window->Close(1);  // no window: nothing is posted
  PumpMessages(20);
  EXPECT_EQ(window->closeRequests.size(), 1u);
}

TEST_F(WindowTest, SystemCloseCommandBecomesACloseRequestWithZero) {
  // Sent, not posted: the request, the destruction and the final message have all happened when
  // the call returns, so no pumping is needed.
  window->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(window->closeRequests, std::vector<WPARAM>{0});
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(window->finalMessage);
}

TEST_F(WindowTest, ManyChangesBetweenFramesCostOneFrame) {
  // Whatever set-up still asked for goes out first.
  window->m_PaintManager.PresentPendingFrame();
  const int before = window->m_PaintManager.GetFrameCount();
  auto* bar = static_cast<CProgressUI*>(window->Find("pbLoad")->GetInterface("Progress"));
  // A thousand changes, with 0 in place of 100 at the end of each round. No message is pumped in
  // between, so a frame counted by the check below could only have been drawn inside the setters.
  for (int round = 0; round < 10; ++round)
    for (int value = 1; value <= 100; ++value) bar->SetValue(value == 100 ? 0 : value);
  window->Find("lblTitle")->SetText("\xD0\xC2");
  EXPECT_EQ(window->m_PaintManager.GetFrameCount(), before) << "nothing drawn yet";
  ASSERT_TRUE(PumpUntil([&] { return window->m_PaintManager.GetFrameCount() > before; }, 10000));
  EXPECT_EQ(window->m_PaintManager.GetFrameCount(), before + 1);
  // Frames come at most about 60 times a second: a second one for the same
  // changes would be out long before this.
  PumpMessages(300);
  EXPECT_EQ(window->m_PaintManager.GetFrameCount(), before + 1) << "no change, no frame";
}

TEST_F(WindowTest, TaskPostedFromAnotherThreadRunsOnTheWindowsThread) {
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> posted{false};
  std::thread worker([&] {
    // The task reads and writes this test's locals by reference, so the test has to wait for it
    // before it returns. It cannot run before PumpUntil below, because this thread handles no
    // messages until then.
    posted = PostToWindow(hwnd, [&] {
      ranOn = GetCurrentThreadId();
      window->Find("lblTitle")->SetText("done");
    });
  });
  worker.join();
  EXPECT_TRUE(posted);
  ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }, 2000));
  EXPECT_EQ(ranOn, GetCurrentThreadId());
  EXPECT_EQ(window->Find("lblTitle")->GetText(), "done");
}

TEST_F(WindowTest, TasksForAGoneWindowNeverRunAndAreReleased) {
  // The use count of the token tells how many copies of the task are alive: one for the test and
  // one for the queued task make 2. After the destruction it must be 1 again without any pumping,
  // and a refused post must not keep its copy either.
  auto token = std::make_shared<int>(0);
  int runs = 0;
  ASSERT_TRUE(PostToWindow(hwnd, [token, &runs] { ++runs; }));
  EXPECT_EQ(token.use_count(), 2);
  DestroyWindow(hwnd);
  EXPECT_EQ(token.use_count(), 1) << "the queued task went with the window";
  EXPECT_FALSE(PostToWindow(hwnd, [token, &runs] { ++runs; }));
  EXPECT_EQ(token.use_count(), 1);
  PumpMessages(50);
  EXPECT_EQ(runs, 0);
}

// Records the messages it is offered and stops only WM_CLOSE and WM_KEYDOWN. The others pass on,
// which lets the posted task of the test below reach the window.
class KeyFilter : public IMessageFilterUI {
 public:
  LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
    seen.push_back(uMsg);
    if (uMsg == WM_CLOSE || uMsg == WM_KEYDOWN) bHandled = true;
    return 0;
  }
  std::vector<UINT> seen;
};

TEST_F(WindowTest, MessageLoopOffersMessagesToFiltersFirstAndEndsAtQuit) {
  KeyFilter filter;
  ASSERT_TRUE(window->m_PaintManager.AddMessageFilter(&filter));
  // Posted before the task that quits, so the loop meets it first and the filter has seen it when
  // the loop ends.
  window->PostMessage(WM_CLOSE, 5, 0);  // dropped by the filter
  bool ran = false;
  PostToWindow(hwnd, [&] {
    ran = true;
    // Ends MessageLoop, which would otherwise keep this thread waiting for messages.
    PostQuitMessage(0);
  });
  CPaintManagerUI::MessageLoop();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(window->closeRequests.empty());
  EXPECT_NE(std::find(filter.seen.begin(), filter.seen.end(), UINT(WM_CLOSE)), filter.seen.end());

  // These messages are built by hand and go straight to TranslateMessage, whose true means that a
  // filter took the message. The one for the desktop window must give false although it is a
  // WM_KEYDOWN, as it is not for this window.
  MSG key = {hwnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&key));
  MSG other = {hwnd, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&other));
  MSG elsewhere = {GetDesktopWindow(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&elsewhere));
  // The filter is a local of this test, while TearDown still pumps messages for the window, so it
  // has to be taken out before the test ends.
  window->m_PaintManager.RemoveMessageFilter(&filter);
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&key));
}

TEST_F(WindowTest, ClickOnALinkRaisesLinkWithItsNumber) {
  // Probe the text box point by point, as a user's clicks would.
  std::set<WPARAM> links;
  // The start values lie outside the probed area, so the first hit replaces them.
  int firstLinkBottom = 0, secondLinkLeft = 1000, secondLinkTop = 1000;
  for (int y = 70; y < 130; y += 2) {
    for (int x = 110; x < 290; x += 2) {
      size_t before = window->notifications.size();
      LPARAM at = MAKELPARAM(x, y);
      window->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
      window->SendMessage(WM_LBUTTONUP, 0, at);
      // No new notification means that the point is not on a link.
      if (window->notifications.size() == before) continue;
      ASSERT_EQ(window->notifications.size(), before + 1);
      const Notification& n = window->notifications.back();
      ASSERT_EQ(n.type, "link");
      ASSERT_EQ(n.sender, "txtInfo");
      links.insert(n.wParam);
      if (n.wParam == 0) firstLinkBottom = std::max(firstLinkBottom, y);
      if (n.wParam == 1) {
        secondLinkLeft = std::min(secondLinkLeft, x);
        secondLinkTop = std::min(secondLinkTop, y);
      }
    }
  }
  // The two checks below rest on this one: had no point hit link 1, the start values of 1000 would
  // pass them.
  EXPECT_EQ(links, (std::set<WPARAM>{0, 1}));
  EXPECT_GT(secondLinkTop, firstLinkBottom) << "the second paragraph starts a new line";
  EXPECT_GE(secondLinkLeft, 112 + 24) << "and is moved right by its offset";
  EXPECT_EQ(window->clicks, 0);
}

TEST_F(WindowTest, PressOnOneLinkAndReleaseElsewhereRaisesNothing) {
  // Find a point of link 0 first.
  POINT onLink = {-1, -1};
  // Both loops stop at the first point that raises a notification.
  for (int y = 70; y < 100 && onLink.x < 0; y += 2)
    for (int x = 110; x < 290 && onLink.x < 0; x += 2) {
      window->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
      window->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
      if (!window->notifications.empty()) onLink = POINT{x, y};
    }
  ASSERT_GE(onLink.x, 0);
  // Drops what the search raised, so that only the split press and release is judged.
  window->notifications.clear();
  window->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(onLink.x, onLink.y));
  window->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 125));
  EXPECT_TRUE(window->notifications.empty());
}

// Real input through the system, from another thread while this one runs the
// window's messages. The input may reach the window later: callers wait for
// what it does.
void RunInput(const std::function<void()>& input) {
  // The injected input pauses between its steps; run on this thread, those pauses would hold up
  // the window's own messages. The injector is joined even when the wait runs out, so it never
  // outlives the locals it refers to.
  std::atomic<bool> done{false};
  std::thread injector([&] {
    input();
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 10000);
  injector.join();
}

// Shows the window and waits until the screen point lies on it.
bool ShownUnder(TestWindow& window, POINT point) {
  window.ShowWindow(true, true);
  return PumpUntil(
      [&] {
        // Being visible is not enough: with another window on top, the injected clicks would go to
        // that one.
        return IsWindowVisible(window.GetHWND()) && WindowFromPoint(point) == window.GetHWND();
      },
      10000);
}

void MouseButton(DWORD flags) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof(in));
  // Leaves time between two inputs; it blocks only the injector thread.
  Sleep(60);
}

void MoveTo(int x, int y) {
  SetCursorPos(x, y);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  // Absolute moves span the screen with 65536 steps, and the division rounds up so that the way
  // back gives the same pixel. At 1920 pixels, x = 100 becomes 3414, and 3414 * 1920 / 65536 is
  // 100 again; rounded down, 3413 would end on pixel 99. The product fits an int only for
  // coordinates below 32768.
  in.mi.dx = (x * 65536 + GetSystemMetrics(SM_CXSCREEN) - 1) / GetSystemMetrics(SM_CXSCREEN);
  in.mi.dy = (y * 65536 + GetSystemMetrics(SM_CYSCREEN) - 1) / GetSystemMetrics(SM_CYSCREEN);
  SendInput(1, &in, sizeof(in));
  Sleep(60);
}

// The point 30,15 lies on btnOk. The last move, with the button already up, would drag the window
// along if the press had started a drag.
TEST_F(WindowTest, ClickOnAButtonDeliversOneClick) {
  RECT rc;
  GetWindowRect(hwnd, &rc);
  ASSERT_TRUE(ShownUnder(*window, POINT{rc.left + 30, rc.top + 15}));
  RunInput([&] {
    MoveTo(rc.left + 30, rc.top + 15);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
    MoveTo(rc.left + 150, rc.top + 185);
  });
  ASSERT_TRUE(PumpUntil([&] { return !window->notifications.empty(); }, 10000));
  // A second click, or a drag by the last move, would have come by now.
  PumpMessages(300);
  ASSERT_EQ(window->notifications.size(), 1u);
  EXPECT_EQ(window->notifications[0].type, "click");
  EXPECT_EQ(window->notifications[0].sender, "btnOk");
  EXPECT_EQ(window->clicks, 1);
  RECT after;
  GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left, rc.left) << "a press on a button does not drag";
}

TEST_F(WindowTest, DragOnTheCaptionMovesTheWindow) {
  RECT rc;
  GetWindowRect(hwnd, &rc);
  ASSERT_TRUE(ShownUnder(*window, POINT{rc.left + 150, rc.top + 45}));
  RunInput([&] {
    MoveTo(rc.left + 150, rc.top + 45);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    // Eight steps of 5,4 pixels add up to the 40,32 expected below.
    for (int step = 1; step <= 8; ++step) MoveTo(rc.left + 150 + 5 * step, rc.top + 45 + 4 * step);
    MouseButton(MOUSEEVENTF_LEFTUP);
  });
  // The window follows the mouse move by move; the last one puts it 40,32 on.
  RECT after;
  PumpUntil(
      [&] {
        // Reads the position on each round, as the moves may still be on their way when RunInput
        // returns. A timeout is not checked here; the comparisons below report it.
        GetWindowRect(hwnd, &after);
        return after.left - rc.left == 40 && after.top - rc.top == 32;
      },
      10000);
  // Past the button's release the window moves no further.
  PumpMessages(300);
  GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left - rc.left, 40);
  EXPECT_EQ(after.top - rc.top, 32);
  EXPECT_EQ(after.right - after.left, 300);
  EXPECT_TRUE(window->notifications.empty());
}

// ---- The keyboard ----

// Sends a key press as the message loop hands it to the window.
void PressKey(HWND hwnd, WPARAM key, bool repeated = false) {
  // Bit 30 of lParam says that the key was already down, which marks an automatic repeat; the low
  // bits hold a repeat count of 1.
  SendMessageA(hwnd, WM_KEYDOWN, key, repeated ? (1 << 30) | 1 : 1);
}

TEST_F(WindowTest, TabMovesTheFocusOverTheEnabledButtonsAndEnterOrSpaceClicksIt) {
  CPaintManagerUI& manager = window->m_PaintManager;
  EXPECT_EQ(manager.GetFocus(), nullptr);
  PressKey(hwnd, VK_RETURN);
  EXPECT_TRUE(window->notifications.empty()) << "no focus, no click";

  PressKey(hwnd, VK_TAB);
  EXPECT_EQ(manager.GetFocus(), window->Find("btnOk"));
  PressKey(hwnd, VK_TAB);
  EXPECT_EQ(manager.GetFocus(), window->Find("btnNext"));
  PressKey(hwnd, VK_TAB);
  EXPECT_EQ(manager.GetFocus(), window->Find("btnOk")) << "round again";
  // A disabled button is passed over.
  window->Find("btnNext")->SetEnabled(false);
  // With btnNext disabled, the round from btnOk leads back to btnOk itself.
  PressKey(hwnd, VK_TAB);
  EXPECT_EQ(manager.GetFocus(), window->Find("btnOk"));
  window->Find("btnNext")->SetEnabled(true);

  PressKey(hwnd, VK_RETURN);
  PressKey(hwnd, VK_SPACE);
  // Held down, a key clicks once.
  PressKey(hwnd, VK_SPACE, true);
  // Three key messages, two clicks: Enter and the first Space count, the repeated Space does not.
  ASSERT_EQ(window->notifications.size(), 2u);
  for (const Notification& n : window->notifications) {
    EXPECT_EQ(n.type, "click");
    EXPECT_EQ(n.sender, "btnOk");
  }
  // A disabled button takes no key.
  window->Find("btnOk")->SetEnabled(false);
  PressKey(hwnd, VK_RETURN);
  EXPECT_EQ(window->notifications.size(), 2u);
}

TEST_F(WindowTest, EscapeIsLeftToTheWindow) {
  LRESULT result = 0;
  // Calls the paint manager directly, past the window. False means that it did not use the key,
  // which leaves Escape for the window to handle.
  EXPECT_FALSE(window->m_PaintManager.MessageHandler(WM_KEYDOWN, VK_ESCAPE, 1, result));
  EXPECT_TRUE(window->notifications.empty());
}

TEST_F(WindowTest, TheFocusMarkShowsOnceTheKeyboardMovedTheFocus) {
  CPaintManagerUI& manager = window->m_PaintManager;
  // A light-gold frame just inside the button, on its top row.
  const auto marked = [&] {
    std::vector<std::uint32_t> frame;
    EXPECT_TRUE(manager.RenderFrame(&frame));
    int count = 0;
    // Row 6 is one below the button's top edge at 5, and x from 12 to 47 stays two pixels clear of
    // its sides at 10 and 50. That makes 36 pixels, so a count of 36 is an unbroken line. The
    // shift by 8 picks the green byte.
    for (int x = 12; x < 48; ++x) {
      if (((PixelAt(frame, 300, x, 6) >> 8) & 0xFF) > 0x90) ++count;
    }
    return count;
  };
  manager.SetFocus(window->Find("btnOk"));
  EXPECT_EQ(marked(), 0) << "the mouse sees the window as it always was";
  // The first Tab goes to btnNext and the second back to btnOk: the same focus as before, but now
  // reached by the keyboard.
  PressKey(hwnd, VK_TAB);
  PressKey(hwnd, VK_TAB);
  ASSERT_EQ(manager.GetFocus(), window->Find("btnOk"));
  EXPECT_EQ(marked(), 36);
  // Only the row on btnOk is counted, so 0 here means that the mark has left that button.
  manager.SetFocus(window->Find("btnNext"));
  EXPECT_EQ(marked(), 0);
}

// ---- The display's scale ----

TEST_F(WindowTest, AMoveToAMonitorOfAnotherScaleLaysTheWindowOutAgain) {
  RECT before;
  GetWindowRect(hwnd, &before);
  ASSERT_EQ(before.right - before.left, 300);
  // 192 dpi is twice the usual 96, so the suggested rectangle doubles 300 by 200 to 600 by 400;
  // the window has to take it over.
  RECT suggested = {before.left, before.top, before.left + 600, before.top + 400};
  SendMessageA(hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT after;
  GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.right - after.left, 600);
  EXPECT_EQ(after.bottom - after.top, 400);
  EXPECT_EQ(window->m_PaintManager.GetDpi(), 192);
  // A click lands on the control under it at the new scale: btnOk is at
  // 10,5 .. 50,25 in layout pixels, 20,10 .. 100,50 on the screen.
  SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(90, 45));
  SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(90, 45));
  ASSERT_EQ(window->notifications.size(), 1u);
  EXPECT_EQ(window->notifications[0].sender, "btnOk");
  // Layout pixel 50,25 is past the button: its device pixels 100,50 too.
  SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
  SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 50));
  EXPECT_EQ(window->notifications.size(), 1u);
  EXPECT_TRUE(PumpUntil(
      [&] {
        // Asks for a frame until it holds 600 * 400 pixels, which shows that drawing uses the new
        // size as well.
        std::vector<std::uint32_t> frame;
        return window->m_PaintManager.RenderFrame(&frame) && frame.size() == 600u * 400u;
      },
      1000));
}

}  // namespace
}  // namespace toolkit
