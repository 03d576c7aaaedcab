/*
 * Gives containers, labels, linked text, buttons and progress bars their layout, painting and
 * mouse behaviour. A container hands the manager, searches and painting down to its children, and
 * the row and column layouts divide their area among the non-floating ones. Painting starts with
 * the base background and puts the control's own parts over it. Mouse events change a control's
 * state, and a click on a button or link is reported through the manager's SendNotify. Links can
 * be hit only after a paint, because painting collects their areas.
 */
#include "toolkit/ui_controls.h"

#include <algorithm>
#include <cstring>

#include "toolkit/render.h"
#include "toolkit/ui_manager.h"
#include "toolkit/ui_values.h"

namespace {

bool Is(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

int Width(const RECT& rc) { return rc.right - rc.left; }
int Height(const RECT& rc) { return rc.bottom - rc.top; }

RECT Deflate(const RECT& rc, const RECT& padding) {
  return RECT{rc.left + padding.left, rc.top + padding.top, rc.right - padding.right,
              rc.bottom - padding.bottom};
}

using toolkit::ParseBool;
using toolkit::ParseColor;
using toolkit::ParseIntList;

}  // namespace

// Containers.

const char* CContainerUI::GetClass() const { return "ContainerUI"; }

// A name that does not match is passed to the base class, so a container also answers to
// "Control". The caller must cast the pointer to the class it asked for.
void* CContainerUI::GetInterface(const char* name) {
  return Is(name, "Container") ? this : CControlUI::GetInterface(name);
}

// Keeps the child in a smart pointer and links it, with whatever it contains, to this container's
// manager. The child gets its place only at the next SetPos.
void CContainerUI::Add(CControlUI* child) {
  if (!child) return;
  m_items.emplace_back(child);
  child->SetManager(m_pManager, this);
  Invalidate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return m_items[index].get();
}

void CContainerUI::SetPos(const RECT& rc) {
  CControlUI::SetPos(rc);
  for (auto& item : m_items)
    if (item->IsFloat()) PlaceFloatingChild(item.get(), rc);
}

void CContainerUI::PlaceFloatingChild(CControlUI* child, const RECT& rc) {
  const RECT& fixed = child->GetFixedPos();
  int left = rc.left + fixed.left;
  int top = rc.top + fixed.top;
  // Without a fixed size the child reaches to the parent's far edge: in a parent from 0 to 200, a
  // child at left 50 becomes 150 wide.
  int width = child->GetFixedWidth() > 0 ? child->GetFixedWidth() : rc.right - left;
  int height = child->GetFixedHeight() > 0 ? child->GetFixedHeight() : rc.bottom - top;
  child->SetPos(RECT{left, top, left + width, top + height});
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  // A child that is a container repeats this for its own children, so a whole subtree built before
  // it had a manager is connected at once.
  for (auto& item : m_items) item->SetManager(manager, this);
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
  // A child reaching beyond the container cannot be hit there, since the search ends at the
  // container's own edge.
  if (!PtInRect(&m_rcItem, pt)) return nullptr;
  // Later children are drawn over earlier ones, so they are asked first.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
    if (CControlUI* found = (*it)->FindControlAt(pt)) return found;
  return this;
}

// Searches depth first in the order of adding, so the first of several controls with the same name
// wins.
CControlUI* CContainerUI::FindControl(const char* name) {
  if (CControlUI* self = CControlUI::FindControl(name)) return self;
  for (auto& item : m_items)
    if (CControlUI* found = item->FindControl(name)) return found;
  return nullptr;
}

void CContainerUI::DoPaint(UIRender& render) {
  CControlUI::DoPaint(render);
  for (auto& item : m_items) item->DoPaint(render);
}

const char* CVerticalLayoutUI::GetClass() const { return "VerticalLayoutUI"; }

void* CVerticalLayoutUI::GetInterface(const char* name) {
  return Is(name, "VerticalLayout") ? this : CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(const RECT& rc) {
  // Places the floating children, which is why both loops below skip them.
  CContainerUI::SetPos(rc);
  int stretchy = 0, fixedTotal = 0;
  for (auto& item : m_items) {
    if (item->IsFloat()) continue;
    if (item->GetFixedHeight() > 0)
      fixedTotal += item->GetFixedHeight();
    else
      ++stretchy;
  }
  // Children without a fixed height share what is left: 100 high with 30 fixed and two such
  // children gives 35 each. At 101 the division still gives 35 and one pixel stays free at the
  // bottom. When the fixed heights exceed the area the share is 0, not negative.
  int share = stretchy ? std::max(0, Height(rc) - fixedTotal) / stretchy : 0;
  int top = rc.top;
  for (auto& item : m_items) {
    if (item->IsFloat()) continue;
    int height = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : share;
    int width = item->GetFixedWidth() > 0 ? item->GetFixedWidth() : Width(rc);
    item->SetPos(RECT{rc.left, top, rc.left + width, top + height});
    top += height;
  }
}

const char* CHorizontalLayoutUI::GetClass() const { return "HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::GetInterface(const char* name) {
  return Is(name, "HorizontalLayout") ? this : CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(const RECT& rc) {
  CContainerUI::SetPos(rc);
  int stretchy = 0, fixedTotal = 0;
  for (auto& item : m_items) {
    if (item->IsFloat()) continue;
    if (item->GetFixedWidth() > 0)
      fixedTotal += item->GetFixedWidth();
    else
      ++stretchy;
  }
  // The same division along the width: 300 with 100 fixed and three stretching children gives 66
  // each, leaving 2 pixels at the right.
  int share = stretchy ? std::max(0, Width(rc) - fixedTotal) / stretchy : 0;
  int left = rc.left;
  for (auto& item : m_items) {
    if (item->IsFloat()) continue;
    int width = item->GetFixedWidth() > 0 ? item->GetFixedWidth() : share;
    int height = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : Height(rc);
    item->SetPos(RECT{left, rc.top, left + width, rc.top + height});
    left += width;
  }
}

// Label.

const char* CLabelUI::GetClass() const { return "LabelUI"; }

void* CLabelUI::GetInterface(const char* name) {
  return Is(name, "Label") ? this : CControlUI::GetInterface(name);
}

void CLabelUI::DoPaint(UIRender& render) {
  CControlUI::DoPaint(render);
  if (!m_text.empty())
    render.DrawLabelText(m_text, Deflate(m_rcItem, m_rcTextPadding), m_font, CurrentTextColor());
}

// Text.

const char* CTextUI::GetClass() const { return "TextUI"; }

void* CTextUI::GetInterface(const char* name) {
  return Is(name, "Text") ? this : CLabelUI::GetInterface(name);
}

void CTextUI::SetText(const char* text) {
  // The base method returns nothing about whether the text changed, so the old text is kept for
  // comparison; equal text keeps the parsed links and a press in progress.
  std::string before = m_text;
  CLabelUI::SetText(text);
  if (m_text != before) Reparse();
}

void CTextUI::SetAttribute(const char* name, const char* value) {
  if (Is(name, "showhtml")) {
    m_showHtml = ParseBool(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
  // Parsed again after any attribute, because "text" and "showhtml" may come in either order and
  // the result depends on both.
  Reparse();
}

void CTextUI::Reparse() {
  m_html = m_showHtml ? toolkit::ParseHtmlText(m_text) : toolkit::PlainHtmlText(m_text);
  // The areas and the pressed link are indexes into the previous link list and would point at
  // wrong targets. No link can be hit until the next paint.
  m_linkAreas.clear();
  m_pressedLink = -1;
}

const std::string* CTextUI::GetLinkContent(int index) const {
  if (index < 0 || index >= GetLinkCount()) return nullptr;
  return &m_html.linkTargets[index];
}

int CTextUI::GetLinkCount() const { return static_cast<int>(m_html.linkTargets.size()); }

int CTextUI::LinkAt(POINT pt) const {
  for (const toolkit::HtmlLinkArea& area : m_linkAreas)
    if (PtInRect(&area.rect, pt)) return area.link;
  return -1;
}

void CTextUI::DoEvent(TEventUI& event) {
  if (!m_enabled) return;
  if (event.type == UIEventType::kButtonDown) {
    m_pressedLink = LinkAt(event.ptMouse);
  } else if (event.type == UIEventType::kButtonUp) {
    int link = LinkAt(event.ptMouse);
    // Press and release must be on the same link. The test for link >= 0 is needed because both
    // values are -1 when neither was on a link.
    bool clicked = link >= 0 && link == m_pressedLink;
    // Cleared before the notification, so a handler that sets new text or starts another action
    // finds no press pending.
    m_pressedLink = -1;
    if (clicked && m_pManager) m_pManager->SendNotify(this, "link", static_cast<WPARAM>(link));
  }
}

void CTextUI::DoPaint(UIRender& render) {
  CControlUI::DoPaint(render);
  m_linkAreas.clear();
  render.DrawHtmlText(m_html, Deflate(m_rcItem, m_rcTextPadding), m_font, CurrentTextColor(),
                      &m_linkAreas);
}

// Button.

const char* CButtonUI::GetClass() const { return "ButtonUI"; }

void* CButtonUI::GetInterface(const char* name) {
  return Is(name, "Button") ? this : CLabelUI::GetInterface(name);
}

void CButtonUI::SetAttribute(const char* name, const char* value) {
  if (Is(name, "normalimage"))
    m_normalImage = value;
  else if (Is(name, "hotimage"))
    m_hotImage = value;
  else if (Is(name, "pushedimage"))
    m_pushedImage = value;
  else
    CLabelUI::SetAttribute(name, value);
}

void CButtonUI::SetEnabled(bool enabled) {
  // DoEvent ignores events while the button is disabled, so a state left set would miss its
  // release and reappear on enabling. It is cleared before the base call, which asks for the
  // repaint.
  if (!enabled) m_hot = m_pushed = m_captured = false;
  CLabelUI::SetEnabled(enabled);
}

void CButtonUI::DoEvent(TEventUI& event) {
  if (!m_enabled) return;
  bool wasHot = m_hot, wasPushed = m_pushed, clicked = false;
  bool inside = PtInRect(&m_rcItem, event.ptMouse) != FALSE;
  switch (event.type) {
    case UIEventType::kMouseEnter:
      m_hot = true;
      break;
    case UIEventType::kMouseLeave:
      m_hot = false;
      break;
    case UIEventType::kMouseMove:
      m_hot = inside;
      // While the press is held, the pushed look follows the mouse out of the button and back in;
      // m_captured remembers that the press began here.
      if (m_captured) m_pushed = inside;
      break;
    case UIEventType::kButtonDown:
      m_captured = m_pushed = inside;
      break;
    case UIEventType::kButtonUp:
      // Must be worked out before m_captured is cleared on the next line. A release outside the
      // button cancels the click.
      clicked = m_captured && inside;
      m_captured = m_pushed = false;
      m_hot = inside;
      break;
  }
  if (wasHot != m_hot || wasPushed != m_pushed) Invalidate();
  // Last: whoever handles the click may change or remove this button.
  if (clicked && m_pManager) m_pManager->SendNotify(this, "click");
}

void CButtonUI::DoPaint(UIRender& render) {
  CControlUI::DoPaint(render);
  const std::string* face = &m_normalImage;
  // A missing image falls through to the next choice: a pushed button without a pushed image shows
  // the hot one if it is hot and has one, otherwise the normal one.
  if (m_pushed && !m_pushedImage.empty())
    face = &m_pushedImage;
  else if (m_hot && !m_hotImage.empty())
    face = &m_hotImage;
  if (!face->empty()) render.DrawImage(*face, m_rcItem);
  // Comes after the face and before the text, so the dimming covers the image while the text keeps
  // its own disabled colour.
  if (!m_enabled) render.Dim(m_rcItem);
  if (m_enabled && m_pManager && m_pManager->IsFocusShown() && m_pManager->GetFocus() == this) {
    render.DrawFocusMark(m_rcItem);
  }
  if (!m_text.empty())
    render.DrawLabelText(m_text, Deflate(m_rcItem, m_rcTextPadding), m_font, CurrentTextColor());
}

// Progress.

const char* CProgressUI::GetClass() const { return "ProgressUI"; }

void* CProgressUI::GetInterface(const char* name) {
  return Is(name, "Progress") ? this : CLabelUI::GetInterface(name);
}

void CProgressUI::SetAttribute(const char* name, const char* value) {
  if (Is(name, "hor"))
    m_horizontal = ParseBool(value);
  else if (Is(name, "min"))
    m_min = ParseIntList(value, 1)[0];
  else if (Is(name, "max"))
    m_max = ParseIntList(value, 1)[0];
  else if (Is(name, "value"))
    m_value = ParseIntList(value, 1)[0];
  else if (Is(name, "foreimage"))
    m_foreImage = value;
  else
    CLabelUI::SetAttribute(name, value);
}

void CProgressUI::SetMaxValue(int max) {
  if (max == m_max) return;
  m_max = max;
  Invalidate();
}

void CProgressUI::SetValue(int value) {
  // A value outside the range is refused, not clamped, so the maximum has to be raised before a
  // larger value is set.
  if (value == m_value || value < m_min || value > m_max) return;
  m_value = value;
  Invalidate();
}

RECT CProgressUI::GetFilledRect() const {
  RECT filled = m_rcItem;
  long long range = static_cast<long long>(m_max) - m_min;
  long long done = 0;
  // SetMaxValue and the attributes can leave m_value outside the range, hence the clamp. An empty
  // or reversed range counts as nothing done, and a range of 1 avoids dividing by zero.
  if (range > 0)
    done = std::clamp<long long>(static_cast<long long>(m_value) - m_min, 0, range);
  else
    range = 1;
  if (m_horizontal) {
    // A width of 120 with range 0 to 200 and value 50 fills 120 * 50 / 200 = 30 pixels.
    // Multiplying first keeps the fraction, and done being long long keeps the product from
    // overflowing an int.
    filled.right = filled.left + static_cast<LONG>(Width(m_rcItem) * done / range);
  } else {
    // A vertical bar keeps its bottom edge and grows upward.
    filled.top = filled.bottom - static_cast<LONG>(Height(m_rcItem) * done / range);
  }
  return filled;
}

void CProgressUI::DoPaint(UIRender& render) {
  CControlUI::DoPaint(render);
  RECT filled = GetFilledRect();
  if (!m_foreImage.empty() && Width(filled) > 0 && Height(filled) > 0)
    render.DrawImage(m_foreImage, filled);
  if (!m_text.empty())
    render.DrawLabelText(m_text, Deflate(m_rcItem, m_rcTextPadding), m_font, CurrentTextColor());
}
