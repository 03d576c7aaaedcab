#include <objidl.h>
#include <shlwapi.h>

#include "toolkit/render.h"

// GDI+ expects min and max from <windows.h>, which NOMINMAX leaves out.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <functional>
#include <map>

#include "common/ansi_text.h"
#include "common/delay_load_win.h"
#include "common/unique_handle.h"
#include "toolkit/dib_surface.h"
#include "toolkit/png_image.h"
#include "toolkit/text_convert.h"
#include "toolkit/text_layout.h"
#include "toolkit/ui_manager.h"

namespace toolkit {

namespace {

// Premultiplied ARGB pixels, top row first.
struct PixelBlock {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Text drawn once and reused while its text, font, colour and size stay.
struct TextLayer {
  PixelBlock block;
  std::vector<HtmlLinkArea> links;  // relative to the layer's top-left corner
};

std::map<std::string, std::unique_ptr<PixelBlock>> g_images;  // by lower-cased name
std::map<std::string, UniqueGdiObject> g_fonts;               // by face, size and style
std::map<std::string, TextLayer> g_textLayers;
const size_t kMaxTextLayers = 256;

std::unique_ptr<PixelBlock> DecodeImage(const std::string& bytes) {
  if (std::optional<PngImage> png = DecodePng(bytes)) {
    auto image = std::make_unique<PixelBlock>();
    image->width = png->width;
    image->height = png->height;
    image->pixels = std::move(png->pixels);
    return image;
  }
  if (!delay_load::Bind(shlwapi_imports)) return nullptr;
  const ComPtr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                                 static_cast<UINT>(bytes.size())));
  if (!stream || !StartGdiplus()) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream.get()));
  std::unique_ptr<PixelBlock> image;
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok) {
    image.reset(new PixelBlock);
    image->width = decoded->GetWidth();
    image->height = decoded->GetHeight();
    image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
    Gdiplus::BitmapData data = {};
    data.Width = image->width;
    data.Height = image->height;
    data.Stride = image->width * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = image->pixels.data();
    Gdiplus::Rect all(0, 0, image->width, image->height);
    if (decoded->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                          PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
      decoded->UnlockBits(&data);
    } else {
      image.reset();
    }
  }
  decoded.reset();
  return image;
}

// The decoded archive image, or null when it is missing or no image.
const PixelBlock* FindImage(const std::string& name) {
  std::string key = common::AnsiToLowerCase(name);
  auto found = g_images.find(key);
  if (found == g_images.end()) {
    std::string bytes;
    std::unique_ptr<PixelBlock> image;
    if (CPaintManagerUI::ReadResourceFile(name, &bytes)) image = DecodeImage(bytes);
    // A missing image is remembered too, so it is not looked for on every frame.
    found = g_images.emplace(key, std::move(image)).first;
  }
  return found->second && found->second->width > 0 ? found->second.get() : nullptr;
}

// A GDI font for the skin's font. Asking for the Chinese character set makes
// the system's font mapper give way to a face that has the program's texts
// when the named face is not installed. Grayscale antialiasing, so that the
// drawn text gives its coverage and not colour fringes.
HFONT GdiFont(const UIFont& font) {
  std::string key = font.face + "|" + std::to_string(font.size) + (font.bold ? "b" : "") +
                    (font.italic ? "i" : "");
  auto found = g_fonts.find(key);
  if (found == g_fonts.end()) {
    LOGFONTW wanted = {};
    wanted.lfHeight = -font.size;
    wanted.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    wanted.lfItalic = font.italic ? TRUE : FALSE;
    wanted.lfCharSet = GB2312_CHARSET;
    wanted.lfOutPrecision = OUT_TT_PRECIS;
    wanted.lfQuality = ANTIALIASED_QUALITY;
    AnsiToWide(font.face).copy(wanted.lfFaceName, LF_FACESIZE - 1);
    found = g_fonts.emplace(key, UniqueGdiObject(CreateFontIndirectW(&wanted))).first;
  }
  return static_cast<HFONT>(found->second.get());
}

// Where text is drawn white on black, so that each pixel's grey is the
// text's coverage there. One surface serves every text layer and only grows:
// fresh memory is slow to touch, and the layers are small.
class TextSurface {
 public:
  // A cleared top-left part of the surface, at least width x height, with
  // `font` selected; null when GDI cannot give one.
  HDC Begin(int width, int height, HFONT font) {
    if (!surface_ || !surface_->IsReady() || width > surface_->width() ||
        height > surface_->height()) {
      surface_.reset();
      surface_ = std::make_unique<DibSurface>(std::max(width, grownWidth_),
                                              std::max(height, grownHeight_));
      grownWidth_ = surface_->width();
      grownHeight_ = surface_->height();
    }
    if (!surface_->IsReady()) return nullptr;
    for (int row = 0; row < height; ++row) std::fill_n(Row(row), width, 0u);
    HDC dc = surface_->dc();
    SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    return dc;
  }

  // The drawn part as the text's colour, premultiplied by its coverage.
  void CopyCoverage(PixelBlock* block, int width, int height, DWORD rgb) {
    GdiFlush();
    block->width = width;
    block->height = height;
    block->pixels.resize(static_cast<size_t>(width) * height);
    const std::uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    std::uint32_t* to = block->pixels.data();
    for (int row = 0; row < height; ++row) {
      const std::uint32_t* from = Row(row);
      for (int column = 0; column < width; ++column) {
        const std::uint32_t grey = from[column];
        const std::uint32_t cover =
            (((grey >> 16) & 0xFF) + ((grey >> 8) & 0xFF) + (grey & 0xFF) + 1) / 3;
        *to++ = cover << 24 | (red * cover + 127) / 255 << 16 | (green * cover + 127) / 255 << 8 |
                (blue * cover + 127) / 255;
      }
    }
  }

 private:
  std::uint32_t* Row(int row) const {
    return surface_->bits() + static_cast<size_t>(row) * surface_->width();
  }

  std::unique_ptr<DibSurface> surface_;
  int grownWidth_ = 0, grownHeight_ = 0;
};

TextSurface g_textSurface;

std::uint32_t Over(std::uint32_t pixel, std::uint32_t under) {
  std::uint32_t alpha = pixel >> 24;
  if (alpha == 255) return pixel;
  if (alpha == 0) return under;
  std::uint32_t keep = 255 - alpha;
  std::uint32_t rb = (((under & 0x00FF00FF) * keep + 0x00800080) >> 8) & 0x00FF00FF;
  std::uint32_t ag = (((under >> 8) & 0x00FF00FF) * keep + 0x00800080) & 0xFF00FF00;
  return pixel + rb + ag;
}

}  // namespace

bool StartGdiplus() {
  static const bool started = [] {
    if (!delay_load::Bind(gdiplus_imports)) return false;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // Kept for the whole process: images and fonts live until it ends.
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}

void ClearImageCache() { g_images.clear(); }

}  // namespace toolkit

// The drawing of UIRender, below, is made of the helpers above.
using namespace toolkit;

struct UIRender::Impl {
  CPaintManagerUI* manager = nullptr;
  std::uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  RECT clip = {0, 0, 0, 0};
  bool decodeOnly = false;
  int dpi = 96;

  int Device(int layout) const { return MulDiv(layout, dpi, 96); }
  RECT Device(const RECT& layout) const {
    return RECT{Device(layout.left), Device(layout.top), Device(layout.right),
                Device(layout.bottom)};
  }
  LONG Layout(LONG device) const { return MulDiv(device, 96, dpi); }

  // The font at the DPI: its character height scaled, so text is drawn at
  // the screen's resolution rather than stretched.
  HFONT ScaledFont(int index) const {
    UIFont scaled = Font(index);
    scaled.size = Device(scaled.size);
    return GdiFont(scaled);
  }

  // The image to draw for a name at the DPI: its 2x copy where one helps.
  const PixelBlock* Image(const std::string& name) const {
    if (dpi >= 144) {
      const std::size_t dot = name.rfind('.');
      const std::string doubled =
          dot == std::string::npos ? name + "@2x" : name.substr(0, dot) + "@2x" + name.substr(dot);
      if (const PixelBlock* image = FindImage(doubled)) return image;
    }
    return FindImage(name);
  }

  const UIFont& Font(int index) const {
    static const UIFont kDefault;
    const UIFont* font = manager ? manager->GetFont(index) : nullptr;
    return font ? *font : kDefault;
  }

  // Lays a block over the target with its top-left corner at x, y.
  void Blend(const PixelBlock& block, int x, int y) {
    const int left = std::max<int>(x, clip.left);
    const int right = std::min<int>(x + block.width, clip.right);
    const int top = std::max<int>(y, clip.top);
    const int bottom = std::min<int>(y + block.height, clip.bottom);
    for (int row = top; row < bottom; ++row) {
      const std::uint32_t* from =
          block.pixels.data() + static_cast<size_t>(row - y) * block.width - x;
      std::uint32_t* to = bits + static_cast<size_t>(row) * width;
      for (int column = left; column < right; ++column) to[column] = Over(from[column], to[column]);
    }
  }

  // The text layer for a key, drawn when it is not cached yet.
  const TextLayer* Layer(const std::string& key, int layerWidth, int layerHeight, HFONT font,
                         DWORD rgb, const std::function<void(HDC, TextLayer*)>& draw) {
    auto found = g_textLayers.find(key);
    if (found != g_textLayers.end()) return &found->second;
    if (g_textLayers.size() >= kMaxTextLayers) g_textLayers.clear();
    HDC dc = g_textSurface.Begin(layerWidth, layerHeight, font);
    if (!dc) return nullptr;
    TextLayer layer;
    draw(dc, &layer);
    g_textSurface.CopyCoverage(&layer.block, layerWidth, layerHeight, rgb);
    return &g_textLayers.emplace(key, std::move(layer)).first->second;
  }
};

UIRender::UIRender(CPaintManagerUI* manager, std::uint32_t* bits, int width, int height,
                   const RECT* clip)
    : m_impl(new Impl) {
  m_impl->manager = manager;
  if (manager) m_impl->dpi = manager->GetDpi();
  if (!bits || width <= 0 || height <= 0) return;
  m_impl->bits = bits;
  m_impl->width = width;
  m_impl->height = height;
  RECT all = {0, 0, width, height};
  if (!clip || !IntersectRect(&m_impl->clip, &all, clip)) m_impl->clip = clip ? RECT{} : all;
}

UIRender::UIRender(CPaintManagerUI* manager) : m_impl(new Impl) {
  m_impl->manager = manager;
  if (manager) m_impl->dpi = manager->GetDpi();
  m_impl->decodeOnly = true;
}

UIRender::~UIRender() = default;

bool UIRender::IsReady() const { return m_impl->bits != nullptr; }

void UIRender::Dim(const RECT& layout) {
  if (m_impl->decodeOnly || !IsReady()) return;
  const RECT rc = m_impl->Device(layout);
  const RECT& clip = m_impl->clip;
  const int left = std::max<int>(rc.left, clip.left), right = std::min<int>(rc.right, clip.right);
  const int top = std::max<int>(rc.top, clip.top), bottom = std::min<int>(rc.bottom, clip.bottom);
  for (int row = top; row < bottom; ++row) {
    std::uint32_t* pixels = m_impl->bits + static_cast<size_t>(row) * m_impl->width;
    for (int column = left; column < right; ++column) {
      const std::uint32_t p = pixels[column];
      // Luma of the premultiplied channels stays within alpha; at 60 % the
      // face reads as off without vanishing into the background.
      const std::uint32_t luma =
          (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
      const std::uint32_t grey = luma * 6 / 10;
      pixels[column] = (p & 0xFF000000) | (grey << 16) | (grey << 8) | grey;
    }
  }
}

void UIRender::DrawFocusMark(const RECT& layout) {
  if (m_impl->decodeOnly || !IsReady()) return;
  constexpr std::uint32_t kMark = 0xE0D8C27Eu;  // premultiplied light gold, 88 % opaque
  const int thickness = std::max(1, m_impl->Device(1));
  RECT frame = m_impl->Device(layout);
  InflateRect(&frame, -thickness, -thickness);
  const RECT& clip = m_impl->clip;
  for (int y = std::max<int>(frame.top, clip.top); y < std::min<int>(frame.bottom, clip.bottom);
       ++y) {
    const bool edgeRow = y < frame.top + thickness || y >= frame.bottom - thickness;
    std::uint32_t* row = m_impl->bits + static_cast<size_t>(y) * m_impl->width;
    for (int x = std::max<int>(frame.left, clip.left); x < std::min<int>(frame.right, clip.right);
         ++x) {
      if (edgeRow || x < frame.left + thickness || x >= frame.right - thickness) {
        row[x] = Over(kMark, row[x]);
      }
    }
  }
}

void UIRender::DrawImage(const std::string& name, const RECT& layout) {
  if (m_impl->decodeOnly) {
    if (!name.empty()) m_impl->Image(name);
    return;
  }
  const RECT dest = m_impl->Device(layout);
  if (!IsReady() || name.empty() || dest.right <= dest.left || dest.bottom <= dest.top) return;
  const PixelBlock* image = m_impl->Image(name);
  if (!image) return;
  const int destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
  if (destWidth == image->width && destHeight == image->height) {
    m_impl->Blend(*image, dest.left, dest.top);
    return;
  }
  const RECT& clip = m_impl->clip;
  const int left = std::max<int>(dest.left, clip.left);
  const int right = std::min<int>(dest.right, clip.right);
  const int top = std::max<int>(dest.top, clip.top);
  const int bottom = std::min<int>(dest.bottom, clip.bottom);
  if (left >= right || top >= bottom) return;
  // Bilinear stretching in 8-bit fixed point, edges clamped, so the image
  // fills its rectangle exactly.
  struct Tap {
    int first, second, weight;
  };
  auto taps = [](int from, int to, int destStart, int destSize, int sourceSize) {
    std::vector<Tap> result;
    for (int d = from; d < to; ++d) {
      double s = (d - destStart + 0.5) * sourceSize / destSize - 0.5;
      s = std::max(0.0, std::min(s, sourceSize - 1.0));
      int first = static_cast<int>(s);
      int second = std::min(first + 1, sourceSize - 1);
      result.push_back(Tap{first, second, static_cast<int>((s - first) * 256 + 0.5)});
    }
    return result;
  };
  std::vector<Tap> columns = taps(left, right, dest.left, destWidth, image->width);
  std::vector<Tap> rows = taps(top, bottom, dest.top, destHeight, image->height);
  auto mix = [](std::uint32_t a, std::uint32_t b, int weight) {
    if (weight == 0) return a;
    std::uint32_t rb = ((a & 0x00FF00FF) * (256 - weight) + (b & 0x00FF00FF) * weight) >> 8;
    std::uint32_t ag = ((a >> 8) & 0x00FF00FF) * (256 - weight) + ((b >> 8) & 0x00FF00FF) * weight;
    return (rb & 0x00FF00FF) | (ag & 0xFF00FF00);
  };
  const std::uint32_t* source = image->pixels.data();
  for (int y = top; y < bottom; ++y) {
    const Tap& row = rows[y - top];
    const std::uint32_t* upper = source + static_cast<size_t>(row.first) * image->width;
    const std::uint32_t* lower = source + static_cast<size_t>(row.second) * image->width;
    std::uint32_t* target = m_impl->bits + static_cast<size_t>(y) * m_impl->width;
    for (int x = left; x < right; ++x) {
      const Tap& column = columns[x - left];
      std::uint32_t pixel =
          mix(mix(upper[column.first], upper[column.second], column.weight),
              mix(lower[column.first], lower[column.second], column.weight), row.weight);
      target[x] = Over(pixel, target[x]);
    }
  }
}

void UIRender::DrawLabelText(const std::string& text, const RECT& layout, int font, DWORD rgb) {
  const RECT rc = m_impl->Device(layout);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (!IsReady() || text.empty() || width <= 0 || height <= 0) return;
  const UIFont& spec = m_impl->Font(font);
  HFONT face = m_impl->ScaledFont(font);
  if (!face) return;
  std::string key = "label|" + std::to_string(reinterpret_cast<std::uintptr_t>(face)) + "|" +
                    std::to_string(rgb) + "|" + std::to_string(width) + "x" +
                    std::to_string(height) + "|" + text;
  const TextLayer* layer = m_impl->Layer(key, width, height, face, rgb, [&](HDC dc, TextLayer*) {
    const std::wstring wide = AnsiToWide(text);
    // A sixth of the character height before the first letter, where the
    // skin's labels have always had their text.
    RECT box = {m_impl->Device((spec.size + 3) / 6), 0, width, height};
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  });
  if (layer) m_impl->Blend(layer->block, rc.left, rc.top);
}

void UIRender::DrawHtmlText(const HtmlText& html, const RECT& layout, int font, DWORD rgb,
                            std::vector<HtmlLinkArea>* linkAreas) {
  const RECT rc = m_impl->Device(layout);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  if (!IsReady() || html.runs.empty() || width <= 0 || height <= 0) return;
  HFONT face = m_impl->ScaledFont(font);
  if (!face) return;
  std::string key = "html|" + std::to_string(reinterpret_cast<std::uintptr_t>(face)) + "|" +
                    std::to_string(rgb) + "|" + std::to_string(width) + "x" +
                    std::to_string(height);
  for (const HtmlRun& run : html.runs)
    key += "|" + std::to_string(run.link) + (run.newLine ? "n" : "") + std::to_string(run.indent) +
           ":" + run.text;
  const TextLayer* layer =
      m_impl->Layer(key, width, height, face, rgb, [&](HDC dc, TextLayer* out) {
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        const float lineHeight = static_cast<float>(metrics.tmHeight + metrics.tmExternalLeading);
        auto measure = [&](const std::wstring& text) {
          SIZE size = {};
          GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
          return static_cast<float>(size.cx);
        };
        std::vector<TextRun> runs;
        for (const HtmlRun& run : html.runs)
          runs.push_back(TextRun{AnsiToWide(run.text), run.link, run.newLine, run.indent});
        const std::vector<TextPiece> pieces =
            LayOutText(runs, static_cast<float>(width), lineHeight, measure);
        for (const TextPiece& piece : pieces) {
          const int x = static_cast<int>(piece.x + 0.5f), y = static_cast<int>(piece.y + 0.5f);
          TextOutW(dc, x, y, piece.text.c_str(), static_cast<int>(piece.text.size()));
          if (piece.link < 0) continue;
          // Measuring is slow under Wine: only a link's width is needed.
          const float pieceWidth = measure(piece.text);
          const int base = static_cast<int>(piece.y + lineHeight - 1.0f);
          PatBlt(dc, x, base, static_cast<int>(pieceWidth + 0.5f), 1, WHITENESS);
          out->links.push_back(
              HtmlLinkArea{piece.link, RECT{static_cast<LONG>(piece.x), static_cast<LONG>(piece.y),
                                            static_cast<LONG>(piece.x + pieceWidth + 0.5f),
                                            static_cast<LONG>(piece.y + lineHeight + 0.5f)}});
        }
      });
  if (!layer) return;
  m_impl->Blend(layer->block, rc.left, rc.top);
  if (linkAreas) {
    // Links are found by layout points.
    for (HtmlLinkArea area : layer->links) {
      OffsetRect(&area.rect, rc.left, rc.top);
      IntersectRect(&area.rect, &area.rect, &rc);
      area.rect = RECT{m_impl->Layout(area.rect.left), m_impl->Layout(area.rect.top),
                       m_impl->Layout(area.rect.right), m_impl->Layout(area.rect.bottom)};
      if (!IsRectEmpty(&area.rect)) linkAreas->push_back(area);
    }
  }
}
