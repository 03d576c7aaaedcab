#include <gtest/gtest.h>

#include <cstdio>

#include "toolkit/layout_builder.h"
#include "toolkit/png_image.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

const int kWidth = 300;

std::string Hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(pixel));
  return text;
}

// True when each channel is within `tolerance` of the expected one.
bool Near(std::uint32_t pixel, std::uint32_t expected, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    int a = (pixel >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

class RenderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string xml;
    ASSERT_TRUE(UseTestSkin());
    ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("Test.xml", &xml));
    ASSERT_TRUE(manager.AttachDialog(BuildLayout(xml, &manager, nullptr)));
  }
  std::uint32_t At(int x, int y) const { return PixelAt(frame, kWidth, x, y); }
  void Render() { ASSERT_TRUE(manager.RenderFrame(&frame)); }

  CPaintManagerUI manager;
  std::vector<std::uint32_t> frame;
};

const std::uint32_t kBack = 0xFF203040;

TEST_F(RenderTest, TransparentPartsOfTheBackgroundStayTransparent) {
  Render();
  ASSERT_EQ(frame.size(), 300u * 200u);
  EXPECT_EQ(At(280, 2), 0u) << Hex(At(280, 2));
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(At(280, 19), 0u);
  EXPECT_EQ(At(280, 20), kBack) << Hex(At(280, 20));
  EXPECT_EQ(At(299, 199), kBack);
}

TEST_F(RenderTest, ImageIsStretchedOverItsRectangle) {
  Render();
  // "癆.PNG" is 4 x 2 pixels, green on the left half and blue on the right,
  // drawn over 5,65 .. 55,85.
  const std::uint32_t green = 0xFF00C800, blue = 0xFF0000C8;
  EXPECT_TRUE(Near(At(5, 65), green)) << Hex(At(5, 65));
  EXPECT_TRUE(Near(At(15, 75), green)) << Hex(At(15, 75));
  EXPECT_TRUE(Near(At(5, 84), green)) << Hex(At(5, 84));
  EXPECT_TRUE(Near(At(45, 75), blue)) << Hex(At(45, 75));
  EXPECT_TRUE(Near(At(54, 84), blue)) << Hex(At(54, 84));
  EXPECT_TRUE(Near(At(54, 65), blue)) << Hex(At(54, 65));
  // Nothing beyond the rectangle.
  EXPECT_EQ(At(4, 75), kBack) << Hex(At(4, 75));
  EXPECT_EQ(At(55, 75), kBack) << Hex(At(55, 75));
  EXPECT_EQ(At(30, 64), kBack) << Hex(At(30, 64));
  EXPECT_EQ(At(30, 85), kBack) << Hex(At(30, 85));
}

struct GdiplusImageCase {
  const char* kind;
  const char* name;
  // The yellow tile as drawn over the background: half transparent in one.
  std::uint32_t yellow;
};

void PrintTo(const GdiplusImageCase& c, std::ostream* out) { *out << c.name; }

class GdiplusImageTest : public RenderTest, public testing::WithParamInterface<GdiplusImageCase> {};

// Images of kinds the toolkit's own decoder declines are decoded by GDI+ and
// drawn as a PNG would be: the top row at the top, colours premultiplied by
// their alpha.
TEST_P(GdiplusImageTest, IsDrawnInItsPlaceWithItsColours) {
  std::string bytes;
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile(GetParam().name, &bytes));
  ASSERT_FALSE(DecodePng(bytes).has_value()) << "only what the toolkit declines reaches GDI+";
  manager.FindControl("ctlOther")->SetAttribute("bkimage", GetParam().name);
  Render();
  // 2 x 2 tiles, red and green over blue and yellow, stretched over
  // 5,90 .. 55,110: each row of tiles fills five rows of pixels unmixed.
  const std::uint32_t red = 0xFFC80000, green = 0xFF00C800, blue = 0xFF0000C8;
  for (int y : {90, 94}) {
    EXPECT_TRUE(Near(At(5, y), red, 3)) << y << " " << Hex(At(5, y));
    EXPECT_TRUE(Near(At(17, y), red, 3)) << y << " " << Hex(At(17, y));
    EXPECT_TRUE(Near(At(42, y), green, 3)) << y << " " << Hex(At(42, y));
    EXPECT_TRUE(Near(At(54, y), green, 3)) << y << " " << Hex(At(54, y));
  }
  for (int y : {105, 109}) {
    EXPECT_TRUE(Near(At(5, y), blue, 3)) << y << " " << Hex(At(5, y));
    EXPECT_TRUE(Near(At(17, y), blue, 3)) << y << " " << Hex(At(17, y));
    EXPECT_TRUE(Near(At(42, y), GetParam().yellow, 3)) << y << " " << Hex(At(42, y));
    EXPECT_TRUE(Near(At(54, y), GetParam().yellow, 3)) << y << " " << Hex(At(54, y));
  }
  EXPECT_EQ(At(4, 100), kBack) << Hex(At(4, 100));
  EXPECT_EQ(At(55, 100), kBack) << Hex(At(55, 100));
  EXPECT_EQ(At(30, 110), kBack) << Hex(At(30, 110));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GdiplusImageTest,
    testing::Values(
        // Stored bottom row first.
        GdiplusImageCase{"bmp", "Tiles.bmp", 0xFFC8C800},
        // A palette with a tRNS chunk: the yellow, alpha 128, over the background.
        GdiplusImageCase{"palette_png", "Tiles8.png", 0xFF747C20}),
    [](const testing::TestParamInfo<GdiplusImageCase>& info) { return info.param.kind; });

class ProgressFillTest : public RenderTest, public testing::WithParamInterface<int> {};

TEST_P(ProgressFillTest, FillCoversValueShareOfTheBar) {
  const int value = GetParam();
  auto* bar = static_cast<CProgressUI*>(manager.FindControl("pbLoad")->GetInterface("Progress"));
  bar->SetValue(value);
  Render();
  const std::uint32_t fill = 0xFF00C000, trough = 0xFF808080;
  // The bar spans 110..210 at rows 160..170 and its range is 0..100.
  int filledEnd = 110 + value;
  for (int y : {160, 165, 169}) {
    for (int x = 110; x < 210; ++x) {
      std::uint32_t expected = x < filledEnd ? fill : trough;
      ASSERT_EQ(At(x, y), expected) << "at " << x << "," << y << ": " << Hex(At(x, y));
    }
  }
  EXPECT_EQ(At(210, 165), kBack);
}

INSTANTIATE_TEST_SUITE_P(Values, ProgressFillTest, testing::Values(0, 1, 37, 50, 99, 100));

TEST_F(RenderTest, LabelTextIsDrawnInItsColourInsideTheLabel) {
  Render();
  // "lblTitle" (60,5 .. 260,35, text from x 64) draws red text over the
  // transparent top rows and the opaque background below them.
  int red = 0, other = 0;
  for (int y = 5; y < 35; ++y) {
    for (int x = 60; x < 260; ++x) {
      std::uint32_t pixel = At(x, y);
      std::uint32_t background = y < 20 ? 0u : kBack;
      if (pixel == background) continue;
      if (pixel == 0xFFFF0000) ++red;
      // Any mark the text makes lies between the background and pure red.
      int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      int bg = (background >> 8) & 0xFF, bb = background & 0xFF;
      if (g > bg || b > bb || (y < 20 && (g || b)) ||
          r < static_cast<int>((background >> 16) & 0xFF))
        ++other;
      EXPECT_GE(x, 64) << "text starts after the left padding";
    }
  }
  EXPECT_GT(red, 10) << "solid text pixels";
  EXPECT_EQ(other, 0);
  // Nothing leaks past the label's edges.
  for (int x = 60; x < 260; ++x) EXPECT_EQ(At(x, 4), 0u);
  for (int y = 5; y < 35; ++y) EXPECT_EQ(At(260, y), y < 20 ? 0u : kBack);
}

TEST_F(RenderTest, DisabledLabelUsesItsDisabledColour) {
  manager.FindControl("lblTitle")->SetEnabled(false);
  Render();
  int disabled = 0, red = 0;
  for (int y = 20; y < 35; ++y)
    for (int x = 60; x < 260; ++x) {
      if (At(x, y) == 0xFFA7A6AA) ++disabled;
      if (At(x, y) == 0xFFFF0000) ++red;
    }
  EXPECT_GT(disabled, 3);
  EXPECT_EQ(red, 0);
}

TEST_F(RenderTest, ButtonShowsNormalHotAndPushedFaces) {
  auto* button = static_cast<CButtonUI*>(manager.FindControl("btnOk")->GetInterface("Button"));
  Render();
  EXPECT_EQ(At(30, 15), 0xFFC80000u) << Hex(At(30, 15));
  TEventUI enter = {UIEventType::kMouseEnter, {30, 15}};
  button->DoEvent(enter);
  Render();
  EXPECT_EQ(At(30, 15), 0xFF00C800u) << Hex(At(30, 15));
  TEventUI down = {UIEventType::kButtonDown, {30, 15}};
  button->DoEvent(down);
  Render();
  EXPECT_EQ(At(30, 15), 0xFF0000C8u) << Hex(At(30, 15));
  button->SetEnabled(false);
  Render();
  // The skin has no disabled face: the normal one, greyed (luma of C80000 is
  // 60) and darkened to 60 %.
  EXPECT_EQ(At(30, 15), 0xFF242424u)
      << "a disabled button shows its normal face dimmed, not " << Hex(At(30, 15));
  button->SetEnabled(true);
  Render();
  EXPECT_EQ(At(30, 15), 0xFFC80000u) << Hex(At(30, 15));
}

// "txtInfo" names a face that is not installed, so this also shows the fallback.
TEST_F(RenderTest, TextControlWrapsOntoFurtherLines) {
  auto* text = manager.FindControl("txtInfo");
  text->SetText("word word word word word word word word word word word word");
  Render();
  // Rows of the text box (110..290 x 70..130) that carry white marks.
  std::vector<bool> inked(200, false);
  for (int y = 70; y < 130; ++y)
    for (int x = 110; x < 290; ++x)
      if (((At(x, y) >> 16) & 0xFF) > 0x80 && ((At(x, y) & 0xFF) > 0x80)) inked[y] = true;
  int bands = 0;
  for (int y = 71; y < 130; ++y)
    if (inked[y] && !inked[y - 1]) ++bands;
  EXPECT_GE(bands, 2) << "the words go on past the first line";
  for (int y = 70; y < 130; ++y) EXPECT_EQ(At(291, y), kBack);
}

// ---- At the display's scale ----

// The rows between the first and the last one that hold a red text pixel in
// the label's part of a frame `width` wide: the drawn text's height.
int RedTextHeight(const std::vector<std::uint32_t>& frame, int width, const RECT& label) {
  int first = -1, last = -1;
  for (int y = label.top; y < label.bottom; ++y) {
    for (int x = label.left; x < label.right; ++x) {
      const std::uint32_t pixel = PixelAt(frame, width, x, y);
      if (((pixel >> 16) & 0xFF) > 0x80 && ((pixel >> 8) & 0xFF) < 0x40) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

TEST_F(RenderTest, AtEachScaleTheFrameAndItsTextAreDrawnAtTheScreensResolution) {
  Render();
  const int textAt96 = RedTextHeight(frame, kWidth, RECT{60, 5, 260, 35});
  ASSERT_GT(textAt96, 6);
  for (const int dpi : {120, 144, 192}) {
    SCOPED_TRACE(dpi);
    manager.SetDpi(dpi);
    Render();
    const int width = MulDiv(kWidth, dpi, 96), height = MulDiv(200, dpi, 96);
    ASSERT_EQ(frame.size(), static_cast<size_t>(width) * height);
    EXPECT_EQ(manager.GetDeviceSize().cx, width);
    // The button's face fills its scaled rectangle, corners included.
    const RECT button = manager.ToDevice(RECT{10, 5, 50, 25});
    EXPECT_EQ(PixelAt(frame, width, button.left + 1, button.top + 1), 0xFFC80000u);
    EXPECT_EQ(PixelAt(frame, width, button.right - 2, button.bottom - 2), 0xFFC80000u);
    EXPECT_EQ(PixelAt(frame, width, width - 1, height - 1), kBack);
    // Text drawn with the font at the scale, not stretched: as tall as the
    // scale makes it, within a pixel or two of rounding.
    const int text = RedTextHeight(frame, width, manager.ToDevice(RECT{60, 5, 260, 35}));
    EXPECT_NEAR(text, textAt96 * dpi / 96.0, 2.0 + textAt96 * dpi / 96.0 * 0.1);
  }
}

TEST_F(RenderTest, FromOneAndAHalfTimesOnAnImagesTwoTimesCopyIsDrawn) {
  // "癮.png" is yellow, its "癮@2x.png" magenta, drawn over 5,90 .. 55,110.
  for (const auto& [dpi, colour] : {std::pair{96, 0xFFC8C800u}, std::pair{120, 0xFFC8C800u},
                                    std::pair{144, 0xFFC800C8u}, std::pair{192, 0xFFC800C8u}}) {
    SCOPED_TRACE(dpi);
    manager.SetDpi(dpi);
    Render();
    const RECT image = manager.ToDevice(RECT{5, 90, 55, 110});
    const int width = MulDiv(kWidth, dpi, 96);
    EXPECT_EQ(PixelAt(frame, width, (image.left + image.right) / 2, (image.top + image.bottom) / 2),
              colour)
        << Hex(PixelAt(frame, width, (image.left + image.right) / 2,
                       (image.top + image.bottom) / 2));
  }
}

}  // namespace
}  // namespace toolkit
