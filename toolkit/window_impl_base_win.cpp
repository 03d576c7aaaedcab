#include "common/unique_handle.h"
#include "toolkit/layout_builder.h"
#include "toolkit/window_impl_base.h"

namespace {

// The DPI of the monitor the window is on, where Windows tells it per monitor
// (10 and later); else the system's, which Windows 7 and 8 give everyone.
int WindowDpi(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  // Looked up at run time, and only once: a direct import would keep the program from starting
  // where user32.dll lacks the function.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  const ScopedWindowDc screen(nullptr);
  const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  // 96 DPI is Windows' 100 % scale, the fallback when no screen DC can be had.
  return dpi > 0 ? dpi : 96;
}

}  // namespace

void FailSkinLoad() {
  MessageBoxA(nullptr, "加载资源文件失败", "Duilib", MB_ICONERROR | MB_OK);
  ExitProcess(1);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == "click") OnClick(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool&) { return 0; }

void WindowImplBase::OnFinalMessage(HWND) {
  m_PaintManager.RemoveMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
}

void WindowImplBase::OnClick(TNotifyUI&) {}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Starts as TRUE, so a case that merely breaks, such as WM_NCPAINT, swallows the message with
  // result 0. A case or handler has to clear it to pass the message on.
  BOOL handled = TRUE;
  switch (uMsg) {
    case WM_CREATE:
      result = OnCreate(uMsg, wParam, lParam, handled);
      break;
    case WM_DESTROY:
      result = OnDestroy(uMsg, wParam, lParam, handled);
      break;
    case WM_CLOSE:
      result = OnClose(uMsg, wParam, lParam, handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(uMsg, wParam, lParam, handled);
      break;
    case WM_NCCALCSIZE:
      // The skin draws everything: the client area is the whole window.
      handled = wParam != 0;
      break;
    case WM_NCPAINT:
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: laid out at that scale, where
      // Windows suggests, at the layout's size.
      m_PaintManager.SetDpi(HIWORD(wParam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      const SIZE size = m_PaintManager.GetDeviceSize();
      SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case WM_NCACTIVATE:
      // No system frame to repaint; a minimised window keeps the default look.
      if (IsIconic(m_hWnd))
        handled = FALSE;
      else
        result = TRUE;
      break;
    default:
      handled = FALSE;
  }
  if (handled) return result;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
  SetWindowLongA(m_hWnd, GWL_STYLE,
                 (style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  // The changed style reaches the frame only through SWP_FRAMECHANGED, which makes Windows send
  // WM_NCCALCSIZE back into HandleMessage.
  SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  m_PaintManager.Init(m_hWnd);
  std::string layout;
  if (!CPaintManagerUI::ReadResourceFile(GetSkinFile(), &layout)) FailSkinLoad();
  CControlUI* root = toolkit::BuildLayout(layout, &m_PaintManager, this);
  if (!root) FailSkinLoad();

  if (m_PaintManager.IsTransparentBackground())
    SetWindowLongA(m_hWnd, GWL_EXSTYLE, GetWindowLongA(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  m_PaintManager.SetDpi(WindowDpi(m_hWnd));
  const SIZE size = m_PaintManager.GetDeviceSize();
  // A layout without a positive size leaves the window as large as Create made it.
  if (size.cx > 0 && size.cy > 0)
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddMessageFilter(this);
  m_PaintManager.AddNotifier(this);
  bHandled = TRUE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Left unhandled, WM_CLOSE can reach DefWindowProcA, which destroys the window. An override that
  // keeps bHandled TRUE keeps the window open.
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 still counts
  // as SC_CLOSE, 0xF060.
  if ((wParam & 0xFFF0) != SC_CLOSE) {
    bHandled = FALSE;
    return 0;
  }
  // Sent rather than posted: the window may already be destroyed when this returns, so nothing
  // after it uses the window.
  SendMessage(WM_CLOSE, 0, 0);
  return 0;
}
