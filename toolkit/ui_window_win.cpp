/*
 * Ties a native window to its C++ object through the window's user data. Create passes the object
 * as the creation parameter, WindowProc stores it on WM_NCCREATE and then hands messages to the
 * virtual HandleMessage, whose base version calls the default procedure. WM_NCDESTROY cuts the tie
 * and ends in OnFinalMessage, so the object must live until then.
 */
#include "toolkit/ui_manager.h"
#include "toolkit/ui_task.h"
#include "toolkit/ui_window.h"

namespace {

HINSTANCE ModuleInstance() {
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  return instance ? instance : GetModuleHandleA(nullptr);
}

}  // namespace

HWND CWindowWnd::Create(HWND parent, const char* title, DWORD style, DWORD exStyle, int x, int y,
                        int cx, int cy, HMENU menu) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &CWindowWnd::WindowProc;
  windowClass.hInstance = ModuleInstance();
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = GetWindowClassName();
  // A second window of the same class finds it registered already, which counts as success.
  if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  return CreateWindowExA(exStyle, GetWindowClassName(), title, style, x, y, cx, cy, parent, menu,
                         ModuleInstance(), this);
}

void CWindowWnd::CenterWindow() {
  RECT window;
  if (!GetWindowRect(m_hWnd, &window)) return;
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  int width = window.right - window.left, height = window.bottom - window.top;
  int x = work.left + (work.right - work.left - width) / 2;
  int y = work.top + (work.bottom - work.top - height) / 2;
  // Kept inside the work area; a window larger than it keeps its top-left corner there.
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  // Left and top are clamped last, so they win: a window 1200 wide in a work area from 0 to 1000
  // starts at x = -100, moves to -200 and ends at 0.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::Close(UINT result) {
  // Posted, so Close returns before the window has dealt with WM_CLOSE.
  if (m_hWnd && IsWindow(m_hWnd)) PostMessage(WM_CLOSE, result, 0);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageA(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam,
                                        LPARAM lParam) noexcept {
  CWindowWnd* self = nullptr;
  if (uMsg == WM_NCCREATE) {
    self = static_cast<CWindowWnd*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    // Set here because CreateWindowExA has not returned yet, while HandleMessage already needs the
    // handle for WM_NCCREATE and WM_CREATE.
    self->m_hWnd = hWnd;
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  }
  // Windows can send messages such as WM_GETMINMAXINFO before WM_NCCREATE, when no object is
  // stored yet.
  if (!self) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  if (toolkit::RunPostedTasks(hWnd, uMsg)) return 0;
  if (uMsg != WM_NCDESTROY) return self->HandleMessage(uMsg, wParam, lParam);

  // The handler still sees a valid m_hWnd; the tie is cut afterwards. Nothing touches self once
  // OnFinalMessage has run, which is why the result waits in a local.
  LRESULT result = self->HandleMessage(uMsg, wParam, lParam);
  SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
  toolkit::DropPostedTasks(hWnd);
  self->m_hWnd = nullptr;
  self->OnFinalMessage(hWnd);
  return result;
}
