// The base of every control: name, text, enabled state, place and the
// attributes every control reads from the layout.
#pragma once

#include <windows.h>

#include <string>

class CPaintManagerUI;
class UIRender;

// Mouse events the manager hands to the control under the mouse or holding
// the capture.
enum class UIEventType { kMouseEnter, kMouseLeave, kMouseMove, kButtonDown, kButtonUp };

struct TEventUI {
  UIEventType type;
  POINT ptMouse;
};

class CControlUI {
 public:
  CControlUI() = default;
  virtual ~CControlUI() = default;
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The element's kind, e.g. "ButtonUI", and a query by the element's name,
  // e.g. GetInterface("Button"): the control itself when it is one, else null.
  virtual const char* GetClass() const;
  virtual void* GetInterface(const char* name);

  const std::string& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name ? name : ""; }
  virtual std::string GetText() const { return m_text; }
  virtual void SetText(const char* text);
  bool IsEnabled() const { return m_enabled; }
  virtual void SetEnabled(bool enabled = true);

  // The control's rectangle in window coordinates, set by its parent's layout.
  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(const RECT& rc);
  bool IsFloat() const { return m_float; }
  // The place a floating control takes inside its parent: left and top of
  // the layout's "pos" value.
  const RECT& GetFixedPos() const { return m_rcFixed; }
  int GetFixedWidth() const { return m_fixedWidth; }
  int GetFixedHeight() const { return m_fixedHeight; }

  // Reads one layout attribute; unknown names are ignored.
  virtual void SetAttribute(const char* name, const char* value);

  CControlUI* GetParent() const { return m_pParent; }
  CPaintManagerUI* GetManager() const { return m_pManager; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

  // The topmost control at a window point (this one or one of its children);
  // null when the point is outside.
  virtual CControlUI* FindControlAt(POINT pt);
  virtual CControlUI* FindControl(const char* name);

  virtual void DoEvent(TEventUI& event);
  virtual void DoPaint(UIRender& render);

 protected:
  void Invalidate();
  // The text colour that the enabled state selects, as 0xRRGGBB.
  DWORD CurrentTextColor() const;

  std::string m_name;
  std::string m_text;
  bool m_enabled = true;
  bool m_float = false;
  RECT m_rcItem = {0, 0, 0, 0};
  RECT m_rcFixed = {0, 0, 0, 0};
  int m_fixedWidth = 0;
  int m_fixedHeight = 0;
  std::string m_bkImage;
  DWORD m_textColor = 0x000000;
  DWORD m_disabledTextColor = 0xA7A6AA;
  int m_font = -1;
  RECT m_rcTextPadding = {0, 0, 0, 0};
  CControlUI* m_pParent = nullptr;
  CPaintManagerUI* m_pManager = nullptr;
};
