// Draws controls into a 32-bit premultiplied buffer: images from the skin, text
// with GDI. GDI+ only decodes images that are no PNG.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/html_text.h"

class CPaintManagerUI;

class UIRender {
 public:
  // Draws over `bits` (width x height device pixels, top row first,
  // premultiplied ARGB), only inside `clip` (device pixels) when one is given.
  // The drawing calls take layout rectangles and draw them at the manager's
  // DPI.
  UIRender(CPaintManagerUI* manager, std::uint32_t* bits, int width, int height,
           const RECT* clip = nullptr);
  // Draws nothing: only decodes the images it is asked to draw, so that a
  // frame drawn afterwards finds them ready.
  explicit UIRender(CPaintManagerUI* manager);
  ~UIRender();
  UIRender(const UIRender&) = delete;
  UIRender& operator=(const UIRender&) = delete;

  bool IsReady() const;
  // Stretches the named archive image over the rectangle; from 1.5 times the
  // layout's scale on, the image's 2x copy ("name@2x.png") when the archive
  // has one.
  void DrawImage(const std::string& name, const RECT& dest);
  // Greys and darkens what is drawn in the rectangle: how a control that
  // cannot be used looks when the skin has no image for it.
  void Dim(const RECT& rc);
  // The keyboard focus on a control: a thin light-gold frame just inside the
  // rectangle, the colour of the skin's lettering.
  void DrawFocusMark(const RECT& rc);
  // One line, left-aligned, vertically centred, cut at the rectangle.
  void DrawLabelText(const std::string& text, const RECT& rc, int font, DWORD rgb);
  // Wrapped markup; reports where each link was drawn.
  void DrawHtmlText(const toolkit::HtmlText& html, const RECT& rc, int font, DWORD rgb,
                    std::vector<toolkit::HtmlLinkArea>* linkAreas);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

namespace toolkit {

// Starts GDI+ for the process once, when an image needs it; false when it is
// not available.
bool StartGdiplus();
// Forgets decoded images, e.g. when another archive is opened.
void ClearImageCache();

}  // namespace toolkit
