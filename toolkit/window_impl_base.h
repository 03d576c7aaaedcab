// A skinned window built from a layout file of the resource archive.
#pragma once

#include <string>

#include "toolkit/ui_manager.h"
#include "toolkit/ui_notify.h"
#include "toolkit/ui_window.h"

// Says that the skin cannot be loaded, in a message box of no owner, and ends
// the process with exit code 1 once the box is closed.
[[noreturn]] void FailSkinLoad();

// On creation the window drops the system frame, builds its controls from
// GetSkinFile() in the process's resource archive and registers itself as the
// manager's message filter and notifier; a skin that cannot be loaded ends the
// process with exit code 1.
class WindowImplBase : public CWindowWnd,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  // Routes "click" to OnClick.
  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

  CPaintManagerUI m_PaintManager;

 protected:
  const char* GetWindowClassName() const override = 0;
  void OnFinalMessage(HWND hWnd) override;
  virtual void OnClick(TNotifyUI& msg);
  virtual std::string GetSkinFile() = 0;

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
};
