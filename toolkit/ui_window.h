// A native window whose messages go to a C++ object.
#pragma once

#include <windows.h>

class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // Registers the class named by GetWindowClassName (once) and creates the
  // window; null when it could not be created.
  HWND Create(HWND parent, const char* title, DWORD style, DWORD exStyle, int x, int y, int cx,
              int cy, HMENU menu = nullptr);
  // Centres the window on the work area of its nearest monitor, kept inside
  // it, without resizing, reordering or activating it.
  void CenterWindow();
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Posts WM_CLOSE with wParam = result if the window still exists.
  void Close(UINT result = IDOK);
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  virtual const char* GetWindowClassName() const = 0;
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Called after WM_NCDESTROY, when the native window is gone.
  virtual void OnFinalMessage(HWND hWnd);

  HWND m_hWnd = nullptr;

 private:
  // Nothing may unwind through Win32: an exception here ends the process.
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) noexcept;
};
