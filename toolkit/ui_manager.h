// The window's control tree, its skin resources, drawing and input, and the
// thread's message loop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/ui_control.h"
#include "toolkit/ui_notify.h"

struct UIFont {
  std::string face;  // ANSI
  int size = 12;     // character height in pixels
  bool bold = false;
  bool italic = false;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide resources.
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The executable's folder with a trailing backslash; empty before SetInstance.
  static std::string GetInstancePath();
  // Appends "\" unless the path is empty or already ends in "\" or "/".
  static void SetResourcePath(const char* path);
  static std::string GetResourcePath();
  // Opens resource path + name at once and keeps it open for the process
  // (others may read it, nobody may write or delete it). False when it does
  // not open as an archive.
  static bool SetResourceZip(const char* name);
  // A member of the open archive, looked up ignoring letter case; false when
  // there is no archive or no such member.
  static bool ReadResourceFile(const std::string& name, std::string* bytes);
  // Runs the thread's message loop until WM_QUIT.
  static void MessageLoop();
  // The filters of the manager whose window (or an ancestor of it) is the
  // message's target; true when one of them handled the message.
  static bool TranslateMessage(const MSG* msg);

  void Init(HWND window);
  HWND GetPaintWindow() const { return m_hWnd; }

  // Takes ownership of the root and lays it out over the window's size.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_root.get(); }
  CControlUI* FindControl(const char* name) const;
  CControlUI* FindControl(POINT pt) const;

  // Attributes of the layout's Window element.
  void SetInitSize(int cx, int cy);
  SIZE GetInitSize() const { return m_initSize; }

  // The display's scale. The layout, the controls and their events are in
  // layout pixels (those of 96 DPI); the window, its frames and the mouse in
  // the device pixels of this DPI, so that text and images are drawn at the
  // screen's own resolution. Changing it asks for a new frame.
  void SetDpi(int dpi);
  int GetDpi() const { return m_dpi; }
  // The window's size in device pixels: the layout's size at the DPI.
  SIZE GetDeviceSize() const;
  POINT ToLayout(POINT device) const;
  RECT ToDevice(const RECT& layout) const;
  void SetCaptionRect(const RECT& rc);
  // True when a press at this client point drags the window.
  bool IsCaptionPoint(POINT pt) const;
  void SetTransparentBackground(bool transparent) { m_transparent = transparent; }
  bool IsTransparentBackground() const { return m_transparent; }
  void AddFont(const UIFont& font);
  const UIFont* GetFont(int index) const;

  // The keyboard: Tab and Shift+Tab move the focus over the enabled buttons
  // in layout order, and from then on the focused one shows a focus mark;
  // Enter and Space click the focused button when it is enabled. The window
  // sets where the focus starts.
  void SetFocus(CControlUI* control);
  CControlUI* GetFocus() const { return m_focus; }
  // Whether the focus mark is drawn: only once the keyboard moved the focus,
  // so that the mouse sees the window as it always was.
  bool IsFocusShown() const { return m_focusShown; }

  bool AddNotifier(INotifyUI* notifier);
  bool RemoveNotifier(INotifyUI* notifier);
  bool AddMessageFilter(IMessageFilterUI* filter);
  bool RemoveMessageFilter(IMessageFilterUI* filter);
  void SendNotify(CControlUI* control, const char* type, WPARAM wParam = 0, LPARAM lParam = 0);

  // Asks for a new frame of the whole window, or of the part that changed;
  // any number of requests before it is drawn cost one frame, and frames come
  // at most about 60 times a second.
  void Invalidate();
  void Invalidate(const RECT& rc);
  // Puts a requested frame on screen now instead of at its timer, for a
  // thread that is about to be busy before it handles messages again.
  void PresentPendingFrame();
  // Decodes the images that the next frame of the whole window shows.
  void DecodeFrameImages();
  // Draws the whole tree into a premultiplied 32-bit buffer (top row first,
  // 0xAARRGGBB) of the window's size.
  bool RenderFrame(std::vector<std::uint32_t>* pixels);
  // Frames put on screen so far.
  int GetFrameCount() const { return m_frameCount; }

  // The window's messages, handled before its own handler: input, painting.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

 private:
  class Canvas;
  void MoveFocus(bool forward);
  bool OnKeyDown(WPARAM key, LPARAM flags);
  void PresentFrame(const RECT& dirty);
  void UpdateHover(POINT pt);
  void OnFrameTimer();

  HWND m_hWnd = nullptr;
  std::unique_ptr<CControlUI> m_root;
  SIZE m_initSize = {0, 0};
  int m_dpi = 96;
  RECT m_rcCaption = {0, 0, 0, 0};
  bool m_transparent = false;
  std::vector<UIFont> m_fonts;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
  CControlUI* m_hover = nullptr;
  CControlUI* m_captured = nullptr;
  CControlUI* m_focus = nullptr;
  bool m_focusShown = false;
  bool m_trackingMouse = false;
  bool m_framePending = false;
  RECT m_rcDirty = {0, 0, 0, 0};
  DWORD m_lastFrameTick = 0;
  int m_frameCount = 0;
  std::unique_ptr<Canvas> m_canvas;
};
