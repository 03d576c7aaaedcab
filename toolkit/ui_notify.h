// How controls report to the window that owns them, and how a window looks at
// its thread's messages before they are dispatched.
#pragma once

#include <windows.h>

#include <string>

class CControlUI;

// One notification raised by a control: "click" from a button, "link" from a
// text control (wParam is then the link's number, counted from 0).
struct TNotifyUI {
  std::string sType;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse = {0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Offered each message of the message loop for its window before the message
// is translated and dispatched; setting bHandled drops the message.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Makes the controls of element names the toolkit does not know itself.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(const char* className);
};
