/*
 * Checks the text helpers for lower case, comparison, a trailing backslash and separator positions
 * against tables of cases. Many cases use double-byte characters of code page 936, whose second
 * byte can equal a letter or a backslash. A helper that looked at single bytes would pass the
 * plain ASCII cases and fail these. Each table feeds one parameterized test, so a new case needs
 * only a new row.
 */
#include "common/ansi_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace common {
namespace {

struct LowerCase {
  std::string text;
  std::string expected;
};

class AnsiLowerTest : public testing::TestWithParam<LowerCase> {};

// In "A\xB0\x41Z" the outer letters become "a" and "z", while the 0x41 between them belongs to a
// character and must stay.
TEST_P(AnsiLowerTest, LowersOnlySingleByteLetters) {
  EXPECT_EQ(AnsiToLowerCase(GetParam().text), GetParam().expected);
}

// "\xB0\x41" and "\xB0\x61" are two different characters of code page 936
// whose second bytes look like "A" and "a".
INSTANTIATE_TEST_SUITE_P(
    Values, AnsiLowerTest,
    testing::Values(LowerCase{"BG.PNG", "bg.png"}, LowerCase{"Home_On.png", "home_on.png"},
                    LowerCase{"\xB0\x41.PNG", "\xB0\x41.png"},
                    LowerCase{"\xB0\x61.png", "\xB0\x61.png"},
                    LowerCase{"\xB9\xD8\xB1\xD5(DOWN)", "\xB9\xD8\xB1\xD5(down)"},
                    LowerCase{"A\xB0\x41Z", "a\xB0\x41z"}));

struct EqualCase {
  std::string a;
  std::string b;
  bool equal;
};

class EqualsIgnoringCaseTest : public testing::TestWithParam<EqualCase> {};

// Two texts that differ only in a second byte, 0x41 against 0x61, are different characters and
// must not be equal, though folding byte by byte would make them so. "bg.png" against "bg.pn"
// rules out accepting a mere prefix.
TEST_P(EqualsIgnoringCaseTest, IgnoresOnlyTheCaseOfSingleByteLetters) {
  EXPECT_EQ(EqualsIgnoringCase(GetParam().a, GetParam().b), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Values, EqualsIgnoringCaseTest,
                         testing::Values(EqualCase{"btnLaunch", "BTNLAUNCH", true},
                                         EqualCase{"abc", "abd", false},
                                         EqualCase{"bg.png", "bg.pn", false},
                                         EqualCase{"", "", true},
                                         EqualCase{"\xB0\x41.PNG", "\xB0\x41.png", true},
                                         EqualCase{"\xB0\x41.png", "\xB0\x61.png", false}));

struct BackslashCase {
  std::string text;
  bool endsWithBackslash;
};

class EndsWithBackslashTest : public testing::TestWithParam<BackslashCase> {};

// A forward slash does not count, and empty text gives false.
TEST_P(EndsWithBackslashTest, SeesTheLastCharacterNotTheLastByte) {
  EXPECT_EQ(EndsWithBackslash(GetParam().text), GetParam().endsWithBackslash);
}

// "乗" is 0x81 0x5C in code page 936: its second byte is no backslash.
INSTANTIATE_TEST_SUITE_P(Values, EndsWithBackslashTest,
                         testing::Values(BackslashCase{"", false}, BackslashCase{"C:\\", true},
                                         BackslashCase{"C:", false}, BackslashCase{"C:/", false},
                                         BackslashCase{"D:\\\x81\x5C", false},
                                         BackslashCase{"D:\\\x81\x5C\\", true}));

// Positions are byte offsets from 0, in rising order, and both kinds of slash count: "C:\a/b\"
// gives 2, 4 and 6. The name becomes part of the test's name, so it must be unique and hold only
// letters and digits.
struct SeparatorCase {
  const char* name;
  std::string text;
  std::vector<std::size_t> positions;
};

class SeparatorPositionsTest : public testing::TestWithParam<SeparatorCase> {};

// In "TrailBytesInARow" two characters fill bytes 0 to 3, so the only separator is at 4.
// "LeadByteLast" ends in the first half of a character, which must not add a position.
TEST_P(SeparatorPositionsTest, SkipsTheSecondByteOfEveryCharacter) {
  EXPECT_EQ(SeparatorPositions(GetParam().text), GetParam().positions);
}

// 淺 is 0x9C 0x5C, 禱 0xB6 0x5C, 籠 0xBB 0x5C: each ends in the byte of "\".
INSTANTIATE_TEST_SUITE_P(
    Values, SeparatorPositionsTest,
    testing::Values(SeparatorCase{"Empty", "", {}}, SeparatorCase{"None", "Lodestar.toc", {}},
                    SeparatorCase{"Both", "C:\\a/b\\", {2, 4, 6}},
                    SeparatorCase{"TrailByte", "C:\\\x9C\x5C", {2}},
                    SeparatorCase{"TrailBytesInARow", "\xB6\x5C\xBB\x5C\\\x9C\x5C", {4}},
                    SeparatorCase{"TrailByteThenSeparator", "\x9C\x5C\\x", {2}},
                    SeparatorCase{"LeadByteLast", "a\\\x9C", {1}}),
    [](const testing::TestParamInfo<SeparatorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace common
