// The controls a layout can hold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/html_text.h"
#include "toolkit/ui_control.h"

// A control that lays out children; owns them.
class CContainerUI : public CControlUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;

  void Add(CControlUI* child);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const;

  void SetPos(const RECT& rc) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  CControlUI* FindControlAt(POINT pt) override;
  CControlUI* FindControl(const char* name) override;
  void DoPaint(UIRender& render) override;

 protected:
  // Places the floating children; the stacked ones are left to the layouts.
  void PlaceFloatingChild(CControlUI* child, const RECT& rc);

  std::vector<std::unique_ptr<CControlUI>> m_items;
};

// Stacks its non-floating children top to bottom.
class CVerticalLayoutUI : public CContainerUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;
  void SetPos(const RECT& rc) override;
};

// Stacks its non-floating children left to right.
class CHorizontalLayoutUI : public CContainerUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;
  void SetPos(const RECT& rc) override;
};

// One line of text, left-aligned, vertically centred, cut at the edge.
class CLabelUI : public CControlUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;
  void DoPaint(UIRender& render) override;
};

// Wrapped text; with "showhtml" the text is markup with clickable links.
class CTextUI : public CLabelUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;
  void SetText(const char* text) override;
  void SetAttribute(const char* name, const char* value) override;

  // The target of link number `index` (from 0); null when there is none.
  const std::string* GetLinkContent(int index) const;
  int GetLinkCount() const;

  void DoEvent(TEventUI& event) override;
  void DoPaint(UIRender& render) override;

 private:
  void Reparse();
  // The link under a window point, -1 when none.
  int LinkAt(POINT pt) const;

  bool m_showHtml = false;
  toolkit::HtmlText m_html;
  std::vector<toolkit::HtmlLinkArea> m_linkAreas;
  int m_pressedLink = -1;
};

// A face with normal, hot and pushed images; raises "click" when released over
// itself after a press on itself.
class CButtonUI : public CLabelUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;
  void SetAttribute(const char* name, const char* value) override;
  void SetEnabled(bool enabled = true) override;

  bool IsHot() const { return m_hot; }
  bool IsPushed() const { return m_pushed; }

  void DoEvent(TEventUI& event) override;
  void DoPaint(UIRender& render) override;

 private:
  std::string m_normalImage;
  std::string m_hotImage;
  std::string m_pushedImage;
  bool m_hot = false;
  bool m_pushed = false;
  bool m_captured = false;
};

// A bar filled over (value - min) / (max - min) of its length.
class CProgressUI : public CLabelUI {
 public:
  const char* GetClass() const override;
  void* GetInterface(const char* name) override;
  void SetAttribute(const char* name, const char* value) override;

  int GetMinValue() const { return m_min; }
  int GetMaxValue() const { return m_max; }
  int GetValue() const { return m_value; }
  void SetMaxValue(int max);
  // A value equal to the current one or outside min..max is ignored.
  void SetValue(int value);
  // The part of the bar's rectangle that is filled.
  RECT GetFilledRect() const;

  void DoPaint(UIRender& render) override;

 private:
  bool m_horizontal = true;
  int m_min = 0;
  int m_max = 100;
  int m_value = 0;
  std::string m_foreImage;
};
