/*
 * Turns window messages into events for one control tree and puts its frames on screen. Invalidate
 * gathers changed areas and arms a timer; the timer draws them into an off-screen canvas, which
 * then goes straight to a layered window or is copied by WM_PAINT. Controls work in layout pixels,
 * so points are converted on the way in and rectangles on the way out. Init comes first, because
 * without a window handle there are no frames and no message handling. The message loop finds a
 * window's filters through a process-wide list of managers.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "common/ansi_text.h"
#include "common/unique_handle.h"
#include "toolkit/dib_surface.h"
#include "toolkit/render.h"
#include "toolkit/skin_archive.h"
#include "toolkit/ui_controls.h"
#include "toolkit/ui_manager.h"

namespace {

const UINT_PTR kFrameTimer = 0x4C53;
// About 60 frames a second at most.
const DWORD kFrameInterval = 16;

HINSTANCE g_instance = nullptr;
std::string g_resourcePath;
toolkit::SkinArchive g_archive;
// Not owned. Init adds a manager; its destructor or WM_NCDESTROY takes it out, so that
// TranslateMessage never meets a dead one.
std::vector<CPaintManagerUI*> g_managers;

template <typename T>
bool AddOnce(std::vector<T*>& list, T* item) {
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
  list.push_back(item);
  return true;
}

template <typename T>
bool RemoveItem(std::vector<T*>& list, T* item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

// The enabled buttons below control, in layout order.
void CollectEnabledButtons(CControlUI* control, std::vector<CControlUI*>& buttons) {
  if (!control) return;
  // A button ends the descent, so nothing nested inside one is collected, and a disabled one is
  // skipped altogether.
  if (control->GetInterface("Button")) {
    if (control->IsEnabled()) buttons.push_back(control);
    return;
  }
  // GetInterface returns a void pointer, so this cast holds only if "Container" yields exactly a
  // CContainerUI pointer.
  auto* container = static_cast<CContainerUI*>(control->GetInterface("Container"));
  if (!container) return;
  for (int i = 0; i < container->GetCount(); ++i) {
    CollectEnabledButtons(container->GetItemAt(i), buttons);
  }
}

POINT PointOf(LPARAM lParam) {
  // The halves are read as signed, because coordinates left of or above the origin are negative,
  // as on a second monitor or during capture.
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// A device coordinate in layout pixels, rounded down, so that every device
// pixel lies in the layout pixel it shows.
LONG DeviceToLayout(LONG device, int dpi) {
  const long long scaled = static_cast<long long>(device) * 96;
  // At 144 DPI, 100 becomes 9600 / 144 = 66. Plain division would round -1 to 0, inside the
  // window; the negative branch gives -((96 + 143) / 144) = -1.
  return static_cast<LONG>(scaled >= 0 ? scaled / dpi : -((-scaled + dpi - 1) / dpi));
}

}  // namespace

// The off-screen frame, and whether a whole frame was drawn into it yet.
class CPaintManagerUI::Canvas : public toolkit::DibSurface {
 public:
  using DibSurface::DibSurface;
  bool drawn = false;
};

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
  RemoveItem(g_managers, this);
  if (m_hWnd && IsWindow(m_hWnd)) KillTimer(m_hWnd, kFrameTimer);
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) { g_instance = instance; }

HINSTANCE CPaintManagerUI::GetInstance() { return g_instance; }

std::string CPaintManagerUI::GetInstancePath() {
  if (!g_instance) return std::string();
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(g_instance, path, MAX_PATH);
  // A path that does not fit is cut and reported with the buffer's size, so that length counts as
  // a failure too.
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string folder(path, length);
  const std::vector<std::size_t> separators = common::SeparatorPositions(folder);
  return separators.empty() ? std::string() : folder.substr(0, separators.back() + 1);
}

void CPaintManagerUI::SetResourcePath(const char* path) {
  g_resourcePath = path ? path : "";
  if (!g_resourcePath.empty() && g_resourcePath.back() != '\\' && g_resourcePath.back() != '/')
    g_resourcePath += '\\';
}

std::string CPaintManagerUI::GetResourcePath() { return g_resourcePath; }

bool CPaintManagerUI::SetResourceZip(const char* name) {
  // Kept open for the whole run: the skin must not change under a running
  // window.
  toolkit::SkinArchive archive;
  // The resource path is read now, so SetResourcePath has to come before this call.
  bool opened = archive.Open(g_resourcePath + (name ? name : ""));
  // The new archive takes the old one's place even when opening failed. The image cache goes with
  // it, since its images may come from the old archive.
  g_archive = std::move(archive);
  toolkit::ClearImageCache();
  return opened;
}

bool CPaintManagerUI::ReadResourceFile(const std::string& name, std::string* bytes) {
  return g_archive.Read(name, bytes);
}

void CPaintManagerUI::MessageLoop() {
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (CPaintManagerUI::TranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
  // The walk goes from the target up through its parents, and the first window with a manager
  // decides: managers further up are not asked. A thread message has no window and passes
  // unfiltered.
  for (HWND window = msg->hwnd; window; window = GetAncestor(window, GA_PARENT)) {
    for (CPaintManagerUI* manager : g_managers) {
      if (manager->m_hWnd != window) continue;
      LRESULT result = 0;
      return manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
    }
  }
  return false;
}

void CPaintManagerUI::Init(HWND window) {
  m_hWnd = window;
  AddOnce(g_managers, this);
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  // These point into the old tree, which the next line destroys.
  m_hover = m_captured = m_focus = nullptr;
  m_root.reset(root);
  root->SetManager(this, nullptr);
  SIZE size = m_initSize;
  // Without a usable size from the layout, the client area is used, converted from device to
  // layout pixels.
  if ((size.cx <= 0 || size.cy <= 0) && m_hWnd) {
    RECT client;
    GetClientRect(m_hWnd, &client);
    const POINT corner = ToLayout(POINT{client.right, client.bottom});
    size = SIZE{corner.x, corner.y};
  }
  RECT place = {0, 0, size.cx, size.cy};
  // A floating root keeps its own position, and a missing width or height falls back to the size
  // above: left 10 with no width in a size of 300 ends at 310.
  if (root->IsFloat()) {
    const RECT& fixed = root->GetFixedPos();
    place.left = fixed.left;
    place.top = fixed.top;
    place.right = place.left + (root->GetFixedWidth() > 0 ? root->GetFixedWidth() : size.cx);
    place.bottom = place.top + (root->GetFixedHeight() > 0 ? root->GetFixedHeight() : size.cy);
  }
  root->SetPos(place);
  Invalidate();
  return true;
}

CControlUI* CPaintManagerUI::FindControl(const char* name) const {
  return m_root ? m_root->FindControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  return m_root ? m_root->FindControlAt(pt) : nullptr;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) { m_initSize = SIZE{cx, cy}; }

void CPaintManagerUI::SetDpi(int dpi) {
  // Zero must not get through, as DeviceToLayout divides by the DPI.
  if (dpi <= 0 || dpi == m_dpi) return;
  m_dpi = dpi;
  Invalidate();
}

SIZE CPaintManagerUI::GetDeviceSize() const {
  // MulDiv rounds to the nearest pixel: a width of 301 at 144 DPI gives 451.5, so 452.
  return SIZE{MulDiv(m_initSize.cx, m_dpi, 96), MulDiv(m_initSize.cy, m_dpi, 96)};
}

POINT CPaintManagerUI::ToLayout(POINT device) const {
  return POINT{DeviceToLayout(device.x, m_dpi), DeviceToLayout(device.y, m_dpi)};
}

RECT CPaintManagerUI::ToDevice(const RECT& layout) const {
  // Each edge is scaled by itself rather than as a position plus a width, so rectangles that touch
  // in the layout still touch on the screen.
  return RECT{MulDiv(layout.left, m_dpi, 96), MulDiv(layout.top, m_dpi, 96),
              MulDiv(layout.right, m_dpi, 96), MulDiv(layout.bottom, m_dpi, 96)};
}

void CPaintManagerUI::SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }

bool CPaintManagerUI::IsCaptionPoint(POINT pt) const {
  // Left and right are insets from the window's sides; top and bottom are
  // distances from its top.
  if (pt.x < m_rcCaption.left || pt.x >= m_initSize.cx - m_rcCaption.right) return false;
  // With a width of 400 and a right inset of 60, x may run up to 339. Buttons and text controls
  // inside the strip keep their presses.
  if (pt.y < m_rcCaption.top || pt.y >= m_rcCaption.bottom) return false;
  CControlUI* control = FindControl(pt);
  return !control || (!control->GetInterface("Button") && !control->GetInterface("Text"));
}

void CPaintManagerUI::AddFont(const UIFont& font) { m_fonts.push_back(font); }

// The pointer goes into the font vector, so a later AddFont can invalidate it.
const UIFont* CPaintManagerUI::GetFont(int index) const {
  if (index < 0 || index >= static_cast<int>(m_fonts.size())) return nullptr;
  return &m_fonts[index];
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == m_focus) return;
  // The old control's area is requested before m_focus changes and the new one's after, so that
  // the mark is erased in one place and drawn in the other.
  if (m_focus && m_focusShown) Invalidate(m_focus->GetPos());
  m_focus = control;
  if (m_focus && m_focusShown) Invalidate(m_focus->GetPos());
}

void CPaintManagerUI::MoveFocus(bool forward) {
  std::vector<CControlUI*> buttons;
  CollectEnabledButtons(m_root.get(), buttons);
  if (buttons.empty()) return;
  const auto at = std::find(buttons.begin(), buttons.end(), m_focus);
  // When the focus is on none of the collected buttons, forward starts at the first and backward
  // at the last.
  std::size_t next = 0;
  if (at != buttons.end()) {
    const std::size_t index = static_cast<std::size_t>(at - buttons.begin());
    // Adding the size before subtracting keeps the unsigned index from wrapping: of three buttons,
    // backward from 0 gives (0 + 3 - 1) % 3 = 2.
    next = forward ? (index + 1) % buttons.size() : (index + buttons.size() - 1) % buttons.size();
  } else if (!forward) {
    next = buttons.size() - 1;
  }
  if (!m_focusShown) {
    // Set before SetFocus, which repaints only while the mark is shown. The focused control is
    // repainted here as well, because with a single button SetFocus sees no change and returns
    // early.
    m_focusShown = true;
    if (m_focus) Invalidate(m_focus->GetPos());
  }
  SetFocus(buttons[next]);
}

bool CPaintManagerUI::OnKeyDown(WPARAM key, LPARAM flags) {
  switch (key) {
    case VK_TAB:
      // GetKeyState is negative while the key is down, so this is forward without Shift.
      MoveFocus(GetKeyState(VK_SHIFT) >= 0);
      return true;
    case VK_RETURN:
    case VK_SPACE:
      // A key held down clicks once.
      if ((flags & (1 << 30)) == 0 && m_focus && m_focus->IsEnabled() &&
          m_focus->GetInterface("Button")) {
        SendNotify(m_focus, "click");
      }
      // Both keys count as handled even when there was nothing to click.
      return true;
    default:
      return false;
  }
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) { return AddOnce(m_notifiers, notifier); }

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  return RemoveItem(m_notifiers, notifier);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  return AddOnce(m_filters, filter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  return RemoveItem(m_filters, filter);
}

void CPaintManagerUI::SendNotify(CControlUI* control, const char* type, WPARAM wParam,
                                 LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.dwTimestamp = GetTickCount();
  GetCursorPos(&msg.ptMouse);
  if (m_hWnd) ScreenToClient(m_hWnd, &msg.ptMouse);
  // The position is where the cursor is now, not where it was at the triggering message, and is in
  // layout pixels like the controls.
  msg.ptMouse = ToLayout(msg.ptMouse);
  msg.wParam = wParam;
  msg.lParam = lParam;
  // A copy is walked because Notify may add or remove notifiers.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

void CPaintManagerUI::Invalidate() {
  RECT all = {0, 0, 0x7FFF, 0x7FFF};
  Invalidate(all);
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
  if (!m_hWnd || IsRectEmpty(&rc)) return;
  // Rounded outwards: a layout pixel covers parts of the device pixels at
  // its edges.
  const RECT device = {MulDiv(rc.left, m_dpi, 96) - 1, MulDiv(rc.top, m_dpi, 96) - 1,
                       MulDiv(rc.right, m_dpi, 96) + 1, MulDiv(rc.bottom, m_dpi, 96) + 1};
  // Areas add up until the next frame as one bounding rectangle, so two distant changes also
  // redraw what lies between them.
  UnionRect(&m_rcDirty, &m_rcDirty, &device);
  if (m_framePending) return;
  m_framePending = true;
  // Unsigned subtraction stays right when the tick count wraps. After 5 ms the wait is 11; after
  // 10 ms it is 6, which is raised to the timer minimum of 10.
  DWORD elapsed = GetTickCount() - m_lastFrameTick;
  DWORD wait = elapsed >= kFrameInterval ? 0 : kFrameInterval - elapsed;
  SetTimer(m_hWnd, kFrameTimer, std::max<DWORD>(wait, USER_TIMER_MINIMUM), nullptr);
}

bool CPaintManagerUI::RenderFrame(std::vector<std::uint32_t>* pixels) {
  const SIZE size = GetDeviceSize();
  if (!m_root || size.cx <= 0 || size.cy <= 0) return false;
  pixels->assign(static_cast<size_t>(size.cx) * size.cy, 0);
  UIRender render(this, pixels->data(), size.cx, size.cy);
  if (!render.IsReady()) return false;
  m_root->DoPaint(render);
  return true;
}

void CPaintManagerUI::DecodeFrameImages() {
  if (!m_root) return;
  // A renderer without a pixel buffer goes through the same DoPaint pass, so the images met are
  // those a real frame asks for.
  UIRender decoder(this);
  m_root->DoPaint(decoder);
}

void CPaintManagerUI::PresentPendingFrame() {
  if (m_framePending) OnFrameTimer();
}

void CPaintManagerUI::OnFrameTimer() {
  // A window timer repeats until killed. This also cancels it when PresentPendingFrame got here
  // first.
  KillTimer(m_hWnd, kFrameTimer);
  // The flag and the dirty area are reset before drawing, so that an Invalidate made during
  // painting arms a new frame instead of being lost.
  m_framePending = false;
  m_lastFrameTick = GetTickCount();
  RECT dirty = std::exchange(m_rcDirty, RECT{0, 0, 0, 0});
  PresentFrame(dirty);
}

void CPaintManagerUI::PresentFrame(const RECT& changed) {
  if (!m_root || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return;
  RECT all = {0, 0, width, height};
  RECT dirty = all;
  // A new or not yet drawn canvas has no earlier content to keep, so dirty stays the whole client
  // area; otherwise it is the changed part cut to the window.
  if (!m_canvas || !m_canvas->Fits(width, height)) {
    m_canvas.reset(new Canvas(width, height));
    if (!m_canvas->IsReady()) {
      m_canvas.reset();
      return;
    }
  } else if (m_canvas->drawn && !IntersectRect(&dirty, &changed, &all)) {
    return;
  }
  // Cleared to transparent first, or the new drawing would blend over the previous frame's pixels.
  for (int y = dirty.top; y < dirty.bottom; ++y)
    std::fill(m_canvas->bits() + y * width + dirty.left, m_canvas->bits() + y * width + dirty.right,
              0u);
  {
    UIRender render(this, m_canvas->bits(), width, height, &dirty);
    if (!render.IsReady()) return;
    m_root->DoPaint(render);
  }
  // GDI may batch its calls; the flush completes them before the canvas is used.
  GdiFlush();
  m_canvas->drawn = true;
  ++m_frameCount;
  if (m_transparent) {
    RECT window;
    GetWindowRect(m_hWnd, &window);
    POINT destination = {window.left, window.top};
    POINT source = {0, 0};
    SIZE size = {width, height};
    // The constant alpha of 255 leaves transparency to each pixel's own premultiplied alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const ScopedWindowDc screen(nullptr);
    // Only the changed part is handed over; the rest is already on screen.
    UPDATELAYEREDWINDOWINFO update = {
        sizeof(update), screen.get(), &destination, &size, m_canvas->dc(), &source, 0,
        &blend,         ULW_ALPHA,    &dirty};
    UpdateLayeredWindowIndirect(m_hWnd, &update);
  } else {
    // Only marks the area: WM_PAINT copies the finished canvas to the screen.
    InvalidateRect(m_hWnd, &dirty, FALSE);
  }
}

void CPaintManagerUI::UpdateHover(POINT pt) {
  CControlUI* hover = FindControl(pt);
  if (hover == m_hover) return;
  TEventUI leave = {UIEventType::kMouseLeave, pt};
  // The old control gets its leave before the new one gets its enter, so two controls are not
  // hovered at once.
  if (m_hover) m_hover->DoEvent(leave);
  m_hover = hover;
  TEventUI enter = {UIEventType::kMouseEnter, pt};
  if (m_hover) m_hover->DoEvent(enter);
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  // Copied, since a filter may change the list while it runs. The first filter to handle the
  // message ends the round.
  std::vector<IMessageFilterUI*> filters = m_filters;
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  return false;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWnd) return false;
  switch (uMsg) {
    case WM_TIMER:
      if (wParam != kFrameTimer) return false;
      OnFrameTimer();
      lRes = 0;
      return true;
    case WM_ERASEBKGND:
      // Reporting the background as erased avoids flicker, because the frame covers the client
      // area.
      lRes = 1;
      return true;
    case WM_PAINT: {
      // The first paint can come before the frame timer. The empty rectangle is enough, as an
      // undrawn canvas is drawn whole.
      if (!m_transparent && (!m_canvas || !m_canvas->drawn)) PresentFrame(RECT{0, 0, 0, 0});
      const ScopedPaint paint(m_hWnd);
      if (!m_transparent && m_canvas && m_canvas->drawn)
        BitBlt(paint.dc(), 0, 0, m_canvas->width(), m_canvas->height(), m_canvas->dc(), 0, 0,
               SRCCOPY);
      lRes = 0;
      return true;
    }
    case WM_NCHITTEST: {
      if (m_rcCaption.bottom <= m_rcCaption.top) return false;
      // This message carries screen coordinates, unlike the client ones of the mouse messages
      // below.
      POINT pt = PointOf(lParam);
      ScreenToClient(m_hWnd, &pt);
      lRes = IsCaptionPoint(ToLayout(pt)) ? HTCAPTION : HTCLIENT;
      return true;
    }
    case WM_MOUSEMOVE: {
      // A tracking request is used up by one WM_MOUSELEAVE, so it is made again on the next move.
      if (!m_trackingMouse) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
        m_trackingMouse = TrackMouseEvent(&track) != FALSE;
      }
      POINT pt = ToLayout(PointOf(lParam));
      UpdateHover(pt);
      TEventUI move = {UIEventType::kMouseMove, pt};
      // During a press the moves go to the pressed control, even when the pointer is over another
      // one.
      if (CControlUI* target = m_captured ? m_captured : m_hover) target->DoEvent(move);
      lRes = 0;
      return true;
    }
    case WM_MOUSELEAVE: {
      m_trackingMouse = false;
      // While the mouse is captured, moves keep arriving and UpdateHover keeps the hover right.
      if (m_captured) return true;
      TEventUI leave = {UIEventType::kMouseLeave, POINT{-1, -1}};
      if (CControlUI* hover = std::exchange(m_hover, nullptr)) hover->DoEvent(leave);
      lRes = 0;
      return true;
    }
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as this message; treated as a plain press, it
    // lets fast clicking count each time.
    case WM_LBUTTONDBLCLK: {
      POINT pt = ToLayout(PointOf(lParam));
      CControlUI* control = FindControl(pt);
      if (!control) return false;
      SetCapture(m_hWnd);
      m_captured = control;
      TEventUI down = {UIEventType::kButtonDown, pt};
      control->DoEvent(down);
      lRes = 0;
      return true;
    }
    case WM_LBUTTONUP: {
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler would
      // otherwise deliver a second button-up.
      CControlUI* control = std::exchange(m_captured, nullptr);
      if (!control) return false;
      ReleaseCapture();
      TEventUI up = {UIEventType::kButtonUp, ToLayout(PointOf(lParam))};
      control->DoEvent(up);
      lRes = 0;
      return true;
    }
    case WM_KEYDOWN:
      if (!OnKeyDown(wParam, lParam)) return false;
      lRes = 0;
      return true;
    case WM_CAPTURECHANGED: {
      // Capture taken by another window ends the press without a click.
      CControlUI* control = std::exchange(m_captured, nullptr);
      // The point is far outside the window, so a button sees a release that is not over itself.
      TEventUI up = {UIEventType::kButtonUp, POINT{-32768, -32768}};
      if (control) control->DoEvent(up);
      return false;
    }
    case WM_NCDESTROY:
      KillTimer(m_hWnd, kFrameTimer);
      RemoveItem(g_managers, this);
      // With the handle cleared, later Invalidate calls and the destructor leave the destroyed
      // window alone.
      m_hWnd = nullptr;
      m_framePending = false;
      return false;
    default:
      return false;
  }
}
