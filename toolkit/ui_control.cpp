/*
 * Holds the state that controls share and turns layout attributes into it. Changes made through
 * the setters ask for a repaint by way of Invalidate, which passes an area to the manager, whereas
 * SetAttribute only stores values. Derived controls extend the virtual methods and fall back on
 * these versions.
 */
#include "toolkit/ui_control.h"

#include <cstring>

#include "toolkit/render.h"
#include "toolkit/ui_manager.h"
#include "toolkit/ui_values.h"

using toolkit::ParseBool;
using toolkit::ParseColor;
using toolkit::ParseIntList;

const char* CControlUI::GetClass() const { return "ControlUI"; }

void* CControlUI::GetInterface(const char* name) {
  return std::strcmp(name, "Control") == 0 ? this : nullptr;
}

void CControlUI::SetText(const char* text) {
  std::string value = text ? text : "";
  if (value == m_text) return;
  m_text = std::move(value);
  Invalidate();
}

void CControlUI::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  Invalidate();
}

void CControlUI::SetPos(const RECT& rc) {
  // Called before and after the move, so that both the place left and the place taken are
  // repainted.
  Invalidate();
  m_rcItem = rc;
  Invalidate();
}

void CControlUI::SetAttribute(const char* name, const char* value) {
  std::string key = name;
  if (key == "name") {
    SetName(value);
  } else if (key == "text") {
    m_text = value;
  } else if (key == "float") {
    m_float = ParseBool(value);
  } else if (key == "pos") {
    std::vector<int> pos = ParseIntList(value, 4);
    // Corners 10, 20, 110, 50 give a width of 100 and a height of 30. With right and bottom at 0
    // the sizes keep their earlier values. Attributes apply in the order they arrive, so a later
    // "width" replaces the implied one.
    m_rcFixed = RECT{pos[0], pos[1], pos[2], pos[3]};
    // A size implied by the corners stands until width or height say otherwise.
    if (pos[2] > pos[0]) m_fixedWidth = pos[2] - pos[0];
    if (pos[3] > pos[1]) m_fixedHeight = pos[3] - pos[1];
  } else if (key == "width") {
    m_fixedWidth = ParseIntList(value, 1)[0];
  } else if (key == "height") {
    m_fixedHeight = ParseIntList(value, 1)[0];
  } else if (key == "bkimage") {
    m_bkImage = value;
  } else if (key == "textcolor") {
    m_textColor = ParseColor(value) & 0xFFFFFF;
  } else if (key == "disabledtextcolor") {
    m_disabledTextColor = ParseColor(value) & 0xFFFFFF;
  } else if (key == "font") {
    m_font = ParseIntList(value, 1)[0];
  } else if (key == "textpadding") {
    std::vector<int> padding = ParseIntList(value, 4);
    m_rcTextPadding = RECT{padding[0], padding[1], padding[2], padding[3]};
  } else if (key == "enabled") {
    m_enabled = ParseBool(value);
  }
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  m_pManager = manager;
  m_pParent = parent;
}

CControlUI* CControlUI::FindControlAt(POINT pt) { return PtInRect(&m_rcItem, pt) ? this : nullptr; }

CControlUI* CControlUI::FindControl(const char* name) {
  // An empty name matches nothing, so unnamed controls are not found by searching for "".
  return name && *name && m_name == name ? this : nullptr;
}

void CControlUI::DoEvent(TEventUI&) {}

void CControlUI::DoPaint(UIRender& render) {
  if (!m_bkImage.empty()) render.DrawImage(m_bkImage, m_rcItem);
}

void CControlUI::Invalidate() {
  // A control not yet given to a manager has nowhere to send the request.
  if (!m_pManager) return;
  // Text moved outward by a negative padding is drawn beyond the control.
  RECT text = {m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
               m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  RECT area;
  // With left at 10 and a left padding of -4 the area starts at 6. UnionRect ignores an empty
  // rectangle, so padding larger than the control still leaves the control's own area.
  UnionRect(&area, &m_rcItem, &text);
  m_pManager->Invalidate(area);
}

DWORD CControlUI::CurrentTextColor() const { return m_enabled ? m_textColor : m_disabledTextColor; }
