#include "render.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ expects min and max from <windows.h>, which NOMINMAX leaves out.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <map>

#include "text_convert.h"
#include "ui_manager.h"
#include "ui_values.h"

namespace {

// A decoded image in premultiplied ARGB, owning its pixels.
struct DecodedImage {
  std::vector<std::uint32_t> pixels;
  std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

std::map<std::string, std::unique_ptr<DecodedImage>> g_images;  // by lower-cased name

std::unique_ptr<DecodedImage> DecodeImage(const std::string& bytes) {
  IStream* stream =
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::unique_ptr<DecodedImage> image;
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok) {
    int width = decoded->GetWidth(), height = decoded->GetHeight();
    image.reset(new DecodedImage);
    image->pixels.assign(static_cast<size_t>(width) * height, 0);
    Gdiplus::BitmapData data = {};
    data.Width = width;
    data.Height = height;
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = image->pixels.data();
    Gdiplus::Rect all(0, 0, width, height);
    if (decoded->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                          PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
      decoded->UnlockBits(&data);
      image->bitmap.reset(new Gdiplus::Bitmap(width, height, width * 4, PixelFormat32bppPARGB,
                                              reinterpret_cast<BYTE*>(image->pixels.data())));
    }
    if (!image->bitmap || image->bitmap->GetLastStatus() != Gdiplus::Ok) image.reset();
  }
  decoded.reset();
  stream->Release();
  return image;
}

// The decoded archive image, or null when it is missing or no image.
Gdiplus::Bitmap* FindImage(const std::string& name) {
  std::string key = AnsiToLowerCase(name);
  auto found = g_images.find(key);
  if (found == g_images.end()) {
    std::string bytes;
    std::unique_ptr<DecodedImage> image;
    if (CPaintManagerUI::ReadResourceFile(name, &bytes)) image = DecodeImage(bytes);
    // A missing image is remembered too, so it is not looked for on every frame.
    found = g_images.emplace(key, std::move(image)).first;
  }
  return found->second ? found->second->bitmap.get() : nullptr;
}

Gdiplus::Color TextColor(DWORD rgb) {
  return Gdiplus::Color(255, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

Gdiplus::RectF ToRectF(const RECT& rc) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(rc.left), static_cast<Gdiplus::REAL>(rc.top),
                        static_cast<Gdiplus::REAL>(rc.right - rc.left),
                        static_cast<Gdiplus::REAL>(rc.bottom - rc.top));
}

}  // namespace

bool StartGdiplus() {
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // Kept for the whole process: images and fonts live until it ends.
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

void ClearImageCache() { g_images.clear(); }

struct UIRender::Impl {
  CPaintManagerUI* manager;
  std::unique_ptr<Gdiplus::Bitmap> target;
  std::unique_ptr<Gdiplus::Graphics> graphics;
  std::map<int, std::unique_ptr<Gdiplus::Font>> fonts;
  std::unique_ptr<Gdiplus::FontFamily> fallbackFamily;

  Gdiplus::Font* Font(int index) {
    auto found = fonts.find(index);
    if (found != fonts.end()) return found->second.get();
    const UIFont* spec = manager ? manager->GetFont(index) : nullptr;
    UIFont font = spec ? *spec : UIFont{};
    int style = (font.bold ? Gdiplus::FontStyleBold : 0) | (font.italic ? Gdiplus::FontStyleItalic : 0);
    Gdiplus::FontFamily family(AnsiToWide(font.face).c_str());
    std::unique_ptr<Gdiplus::Font> made;
    if (family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable()) {
      made.reset(new Gdiplus::Font(&family, static_cast<Gdiplus::REAL>(font.size), style,
                                   Gdiplus::UnitPixel));
    } else {
      // A face that is not installed gives way to the system's sans-serif face.
      made.reset(new Gdiplus::Font(Gdiplus::FontFamily::GenericSansSerif(),
                                   static_cast<Gdiplus::REAL>(font.size), style,
                                   Gdiplus::UnitPixel));
    }
    if (made->GetLastStatus() != Gdiplus::Ok) made.reset();
    return fonts.emplace(index, std::move(made)).first->second.get();
  }
};

UIRender::UIRender(CPaintManagerUI* manager, std::uint32_t* bits, int width, int height)
    : m_impl(new Impl) {
  m_impl->manager = manager;
  if (!StartGdiplus()) return;
  m_impl->target.reset(new Gdiplus::Bitmap(width, height, width * 4, PixelFormat32bppPARGB,
                                           reinterpret_cast<BYTE*>(bits)));
  if (m_impl->target->GetLastStatus() != Gdiplus::Ok) return;
  m_impl->graphics.reset(new Gdiplus::Graphics(m_impl->target.get()));
  if (m_impl->graphics->GetLastStatus() != Gdiplus::Ok) {
    m_impl->graphics.reset();
    return;
  }
  m_impl->graphics->SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  m_impl->graphics->SetInterpolationMode(Gdiplus::InterpolationModeBilinear);
  m_impl->graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  m_impl->graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
}

UIRender::~UIRender() {
  m_impl->graphics.reset();
  m_impl->fonts.clear();
  m_impl->target.reset();
}

bool UIRender::IsReady() const { return m_impl->graphics != nullptr; }

void UIRender::DrawImage(const std::string& name, const RECT& dest) {
  if (!IsReady() || name.empty() || dest.right <= dest.left || dest.bottom <= dest.top) return;
  Gdiplus::Bitmap* image = FindImage(name);
  if (!image) return;
  int width = image->GetWidth(), height = image->GetHeight();
  Gdiplus::Rect to(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
  // Mirrored edges keep the border pixels of a stretched image from fading out.
  Gdiplus::ImageAttributes edges;
  edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  m_impl->graphics->DrawImage(image, to, 0, 0, width, height, Gdiplus::UnitPixel, &edges);
}

void UIRender::DrawLabelText(const std::string& text, const RECT& rc, int font, DWORD rgb) {
  if (!IsReady() || text.empty() || rc.right <= rc.left || rc.bottom <= rc.top) return;
  Gdiplus::Font* face = m_impl->Font(font);
  if (!face) return;
  std::wstring wide = AnsiToWide(text);
  Gdiplus::StringFormat format;
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  format.SetAlignment(Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  format.SetTrimming(Gdiplus::StringTrimmingNone);
  Gdiplus::SolidBrush brush(TextColor(rgb));
  Gdiplus::Graphics& g = *m_impl->graphics;
  g.SetClip(ToRectF(rc));
  g.DrawString(wide.c_str(), static_cast<INT>(wide.size()), face, ToRectF(rc), &format, &brush);
  g.ResetClip();
}

void UIRender::DrawHtmlText(const HtmlText& html, const RECT& rc, int font, DWORD rgb,
                            std::vector<HtmlLinkArea>* linkAreas) {
  if (!IsReady() || rc.right <= rc.left || rc.bottom <= rc.top) return;
  Gdiplus::Font* face = m_impl->Font(font);
  if (!face) return;
  Gdiplus::Graphics& g = *m_impl->graphics;
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                        Gdiplus::StringFormatFlagsNoWrap);
  Gdiplus::SolidBrush brush(TextColor(rgb));
  Gdiplus::Pen underline(TextColor(rgb), 1.0f);
  const float lineHeight = face->GetHeight(&g);
  const float left = static_cast<float>(rc.left);
  const float right = static_cast<float>(rc.right);
  float x = left, y = static_cast<float>(rc.top);

  g.SetClip(ToRectF(rc));
  // Consecutive pieces on one line and of one link are drawn together.
  std::wstring piece;
  float pieceX = x;
  int pieceLink = -1;
  auto flush = [&] {
    if (piece.empty()) return;
    Gdiplus::RectF box;
    g.MeasureString(piece.c_str(), static_cast<INT>(piece.size()), face,
                    Gdiplus::PointF(pieceX, y), &format, &box);
    g.DrawString(piece.c_str(), static_cast<INT>(piece.size()), face, Gdiplus::PointF(pieceX, y),
                 &format, &brush);
    if (pieceLink >= 0) {
      float base = y + lineHeight - 1.0f;
      g.DrawLine(&underline, pieceX, base, pieceX + box.Width, base);
      if (linkAreas)
        linkAreas->push_back(HtmlLinkArea{
            pieceLink, RECT{static_cast<LONG>(pieceX), static_cast<LONG>(y),
                            static_cast<LONG>(pieceX + box.Width + 0.5f),
                            static_cast<LONG>(y + lineHeight + 0.5f)}});
    }
    piece.clear();
  };
  auto newLine = [&] {
    flush();
    x = left;
    y += lineHeight;
    pieceX = x;
  };

  for (const HtmlRun& run : html.runs) {
    if (run.newLine) newLine();
    flush();
    x += static_cast<float>(run.indent);
    pieceX = x;
    pieceLink = run.link;
    std::wstring text = AnsiToWide(run.text);
    size_t i = 0;
    while (i < text.size()) {
      // A word of Latin letters stays whole; every other character stands alone.
      size_t end = i + 1;
      if (text[i] < 0x80 && text[i] != L' ')
        while (end < text.size() && text[end] < 0x80 && text[end] != L' ') ++end;
      std::wstring word = text.substr(i, end - i);
      Gdiplus::RectF box;
      g.MeasureString(word.c_str(), static_cast<INT>(word.size()), face, Gdiplus::PointF(0, 0),
                      &format, &box);
      if (x + box.Width > right && x > left) {
        newLine();
        if (word == L" ") {
          i = end;
          continue;
        }
      }
      piece += word;
      x += box.Width;
      i = end;
    }
  }
  flush();
  g.ResetClip();
}
