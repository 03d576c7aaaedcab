/*
 * Feeds text runs to LayOutText and compares the pieces that come back, with their text, position
 * and link, against lists worked out by hand. Measure stands in for a font, so the sums need no
 * real text metrics. The comparison and the printer for TextPiece let gtest compare whole vectors
 * and show them when they differ.
 */
#include "toolkit/text_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace toolkit {

// The floats are compared exactly, which works because the expected positions are sums of whole
// numbers.
bool operator==(const TextPiece& a, const TextPiece& b) {
  return a.text == b.text && a.x == b.x && a.y == b.y && a.link == b.link;
}

void PrintTo(const TextPiece& piece, std::ostream* out) {
  *out << "{\"" << std::string(piece.text.begin(), piece.text.end()) << "\" at " << piece.x << ","
       << piece.y << " link " << piece.link << "}";
}

namespace {

constexpr float kLineHeight = 20;

// Every character is 10 pixels wide.
float Measure(const std::wstring& text) { return 10.0f * static_cast<float>(text.size()); }

// The name becomes the end of the test's name, so it must be unique and made of letters and digits
// only.
struct LayoutCase {
  const char* name;
  std::vector<TextRun> runs;
  float width;
  std::vector<TextPiece> pieces;
};

class LayOutTextTest : public ::testing::TestWithParam<LayoutCase> {};

// In "LinkBrokenOverTwoLines" the width is 50: "ab " takes 30 and "cd" 20, an exact fit that stays
// on the line. The blank after it is dropped, and "ef" starts at 0,20 with the same link number 1.
// In "LinkIsAPieceOfItsOwn" the four characters of "see " put the link at 40, and its own four put
// the dot at 80.
TEST_P(LayOutTextTest, PlacesEveryPiece) {
  EXPECT_EQ(LayOutText(GetParam().runs, GetParam().width, kLineHeight, Measure), GetParam().pieces);
}

// "魔兽世" are three characters that each stand alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayOutTextTest,
    ::testing::Values(
        LayoutCase{"Nothing", {}, 100, {}},
        LayoutCase{"FitsOnOneLine", {{L"ab cd"}}, 100, {{L"ab cd", 0, 0}}},
        LayoutCase{"WordThatDoesNotFitGoesToTheNextLine",
                   {{L"ab cd"}},
                   40,
                   {{L"ab ", 0, 0}, {L"cd", 0, kLineHeight}}},
        LayoutCase{"SpaceThatWouldStartALineIsDropped",
                   {{L"abc def"}},
                   30,
                   {{L"abc", 0, 0}, {L"def", 0, kLineHeight}}},
        LayoutCase{"WordLongerThanTheLineStaysWhole", {{L"abcdef"}}, 30, {{L"abcdef", 0, 0}}},
        LayoutCase{"ChineseCharactersBreakOneByOne",
                   {{L"\u9B54\u517D\u4E16"}},
                   20,
                   {{L"\u9B54\u517D", 0, 0}, {L"\u4E16", 0, kLineHeight}}},
        LayoutCase{"NewLineAndIndent",
                   {{L"a"}, {L"b", -1, true, 5}},
                   100,
                   {{L"a", 0, 0}, {L"b", 5, kLineHeight}}},
        LayoutCase{"LinkIsAPieceOfItsOwn",
                   {{L"see "}, {L"here", 0}, {L"."}},
                   100,
                   {{L"see ", 0, 0}, {L"here", 40, 0, 0}, {L".", 80, 0}}},
        LayoutCase{"LinkBrokenOverTwoLines",
                   {{L"ab "}, {L"cd ef", 1}},
                   50,
                   {{L"ab ", 0, 0}, {L"cd", 30, 0, 1}, {L"ef", 0, kLineHeight, 1}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace toolkit
