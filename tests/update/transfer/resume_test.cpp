#include "update/transfer/resume.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(ResumeValidator, StrongETagFirstThenADateOnlyWithTheDigest) {
  const std::string date = "Tue, 02 Jan 2024 10:00:00 GMT";
  EXPECT_EQ(ResumeValidator("\"abc\"", date, false), "\"abc\"");
  EXPECT_EQ(ResumeValidator("\"abc\"", date, true), "\"abc\"");
  EXPECT_EQ(ResumeValidator("W/\"abc\"", date, false), std::nullopt);
  EXPECT_EQ(ResumeValidator("W/\"abc\"", date, true), date);
  EXPECT_EQ(ResumeValidator("", date, false), std::nullopt);
  EXPECT_EQ(ResumeValidator("", date, true), date);
  EXPECT_EQ(ResumeValidator("abc", "", true), std::nullopt);
  EXPECT_EQ(ResumeValidator("", "", true), std::nullopt);
}

TEST(ResumeHeaders, AskForTheRestIfStillTheSameFile) {
  EXPECT_EQ(ResumeHeaders(5000, "\"abc\""), "Range: bytes=5000-\r\nIf-Range: \"abc\"\r\n");
}

struct RangeCase {
  PartialResponse response;
  const char* validator;
  bool continues;
};

class ContinuesTheFileTest : public testing::TestWithParam<RangeCase> {};

TEST_P(ContinuesTheFileTest, AcceptsOnlyTheExactRest) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(ContinuesTheFile(c.response, 400, 1000, c.validator), c.continues)
      << c.response.contentRange;
}

const char kDate[] = "Tue, 02 Jan 2024 10:00:00 GMT";

INSTANTIATE_TEST_SUITE_P(
    Responses, ContinuesTheFileTest,
    testing::Values(
        RangeCase{{"bytes 400-999/1000", "\"a\"", "", 600}, "\"a\"", true},
        RangeCase{{"bytes 400-999/1000", "", "", std::nullopt}, "\"a\"", true},
        RangeCase{{"bytes 400-999/1000", "", kDate, 600}, kDate, true},
        // another file, or another version of it
        RangeCase{{"bytes 400-999/1000", "\"b\"", "", 600}, "\"a\"", false},
        RangeCase{{"bytes 400-999/1000", "", "Wed, 03 Jan 2024", 600}, kDate, false},
        RangeCase{{"bytes 400-999/1001", "\"a\"", "", 600}, "\"a\"", false},
        // not where the kept bytes end, or not to the end
        RangeCase{{"bytes 0-999/1000", "\"a\"", "", 1000}, "\"a\"", false},
        RangeCase{{"bytes 401-999/1000", "\"a\"", "", 599}, "\"a\"", false},
        RangeCase{{"bytes 400-998/1000", "\"a\"", "", 599}, "\"a\"", false},
        RangeCase{{"bytes 400-999/1000", "\"a\"", "", 1000}, "\"a\"", false},
        // not a range this reads
        RangeCase{{"bytes 400-999/*", "\"a\"", "", 600}, "\"a\"", false},
        RangeCase{{"bytes */1000", "\"a\"", "", 600}, "\"a\"", false},
        RangeCase{{"items 400-999/1000", "\"a\"", "", 600}, "\"a\"", false},
        RangeCase{{"bytes 400-999/1000 ", "\"a\"", "", 600}, "\"a\"", false},
        RangeCase{{"bytes 400-99999999999999999999999/1000", "\"a\"", "", 600}, "\"a\"", false},
        RangeCase{{"", "\"a\"", "", 600}, "\"a\"", false}));

TEST(ContinuesTheFile, NothingLeftToAskFor) {
  EXPECT_FALSE(ContinuesTheFile({"bytes 1000-999/1000", "\"a\"", "", 0}, 1000, 1000, "\"a\""));
}

}  // namespace
}  // namespace update
