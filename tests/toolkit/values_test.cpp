/*
 * Runs the parsers for integer lists, colours and booleans over tables of strings and compares the
 * results. Besides well-formed text the tables hold short, malformed and null input, for which the
 * parsers must return zeros or false.
 */
#include <gtest/gtest.h>

#include "toolkit/ui_values.h"

namespace toolkit {
namespace {

// count is the length the result must have, not how many numbers the string holds: "22,54" with 4
// gives 22, 54, 0, 0.
struct IntListCase {
  const char* value;
  int count;
  std::vector<int> expected;
};

class IntListTest : public testing::TestWithParam<IntListCase> {};

TEST_P(IntListTest, ReadsEveryNumberAndZeroForMissingOnes) {
  EXPECT_EQ(ParseIntList(GetParam().value, GetParam().count), GetParam().expected);
}

// "x,7" shows that an unreadable entry becomes 0 and keeps its place, so the 7 stays second.
INSTANTIATE_TEST_SUITE_P(Values, IntListTest,
                         testing::Values(IntListCase{"84,8,0,0", 4, {84, 8, 0, 0}},
                                         IntListCase{"716,459", 2, {716, 459}},
                                         IntListCase{"5,-5,0,0", 4, {5, -5, 0, 0}},
                                         IntListCase{" 5, 6 ,5,0", 4, {5, 6, 5, 0}},
                                         IntListCase{"22,54", 4, {22, 54, 0, 0}},
                                         IntListCase{"", 2, {0, 0}}, IntListCase{nullptr, 1, {0}},
                                         IntListCase{"x,7", 2, {0, 7}}));

struct ColorCase {
  const char* value;
  std::uint32_t expected;
};

class ColorTest : public testing::TestWithParam<ColorCase> {};

// Alpha is the highest byte: "#FFA7A6AA" is alpha FF, red A7, green A6, blue AA. The "#" may be
// absent, and bad or null text gives 0.
TEST_P(ColorTest, ReadsAlphaRedGreenBlue) {
  EXPECT_EQ(ParseColor(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ColorTest,
                         testing::Values(ColorCase{"#00FFBC00", 0x00FFBC00u},
                                         ColorCase{"#FFA7A6AA", 0xFFA7A6AAu},
                                         ColorCase{"#ff000000", 0xFF000000u},
                                         ColorCase{"FF102030", 0xFF102030u}, ColorCase{"#zz", 0u},
                                         ColorCase{nullptr, 0u}));

// "TRUE1" must not pass as true; how a plain "TRUE" is read is not settled here.
TEST(ParseBoolTest, OnlyTrueIsTrue) {
  EXPECT_TRUE(ParseBool("true"));
  EXPECT_FALSE(ParseBool("false"));
  EXPECT_FALSE(ParseBool("TRUE1"));
  EXPECT_FALSE(ParseBool(nullptr));
}

}  // namespace
}  // namespace toolkit
