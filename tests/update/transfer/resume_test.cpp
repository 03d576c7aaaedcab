#include "update/transfer/resume.h"

#include <gtest/gtest.h>

namespace update {
namespace {

ResumeValidator ETag(const std::string& value) { return {ResumeValidator::Header::kETag, value}; }

ResumeValidator Date(const std::string& value) {
  return {ResumeValidator::Header::kLastModified, value};
}

TEST(ChooseResumeValidator, StrongETagFirstThenADateOnlyWithTheDigest) {
  const std::string date = "Tue, 02 Jan 2024 10:00:00 GMT";
  EXPECT_EQ(ChooseResumeValidator("\"abc\"", date, false), ETag("\"abc\""));
  EXPECT_EQ(ChooseResumeValidator("\"abc\"", date, true), ETag("\"abc\""));
  EXPECT_EQ(ChooseResumeValidator("W/\"abc\"", date, false), std::nullopt);
  EXPECT_EQ(ChooseResumeValidator("W/\"abc\"", date, true), Date(date));
  EXPECT_EQ(ChooseResumeValidator("", date, false), std::nullopt);
  EXPECT_EQ(ChooseResumeValidator("", date, true), Date(date));
  EXPECT_EQ(ChooseResumeValidator("abc", "", true), std::nullopt);
  EXPECT_EQ(ChooseResumeValidator("", "", true), std::nullopt);
}

TEST(ChooseResumeValidator, ADateThatLooksLikeAnETagIsStillADate) {
  EXPECT_EQ(ChooseResumeValidator("", "\"abc\"", true), Date("\"abc\""));
  EXPECT_EQ(ChooseResumeValidator("", "\"abc\"", false), std::nullopt);
  EXPECT_EQ(ChooseResumeValidator("W/\"e\"", "\"abc\"", true), Date("\"abc\""));
}

TEST(ResumeHeaders, AskForTheRestIfStillTheSameFile) {
  EXPECT_EQ(ResumeHeaders(5000, ETag("\"abc\"")), "Range: bytes=5000-\r\nIf-Range: \"abc\"\r\n");
  EXPECT_EQ(ResumeHeaders(7, Date("Tue, 02 Jan 2024 10:00:00 GMT")),
            "Range: bytes=7-\r\nIf-Range: Tue, 02 Jan 2024 10:00:00 GMT\r\n");
}

struct RangeCase {
  PartialResponse response;
  ResumeValidator validator;
  bool continues;
};

class ContinuesTheFileTest : public testing::TestWithParam<RangeCase> {};

TEST_P(ContinuesTheFileTest, AcceptsOnlyTheExactRest) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(ContinuesTheFile(c.response, 400, 1000, c.validator), c.continues)
      << c.response.contentRange << ", ETag " << c.response.etag << ", Last-Modified "
      << c.response.lastModified << ", validator " << c.validator.value;
}

const char kDate[] = "Tue, 02 Jan 2024 10:00:00 GMT";

INSTANTIATE_TEST_SUITE_P(
    Responses, ContinuesTheFileTest,
    testing::Values(
        RangeCase{{"bytes 400-999/1000", "\"a\"", "", 600}, ETag("\"a\""), true},
        RangeCase{{"bytes 400-999/1000", "", "", std::nullopt}, ETag("\"a\""), true},
        RangeCase{{"bytes 400-999/1000", "", kDate, 600}, Date(kDate), true},
        // An ETag validator ignores the date, a date validator the ETag.
        RangeCase{{"bytes 400-999/1000", "\"a\"", kDate, 600}, ETag("\"a\""), true},
        RangeCase{{"bytes 400-999/1000", "\"e\"", kDate, 600}, Date(kDate), true},
        // A date that looks like an ETag is compared as the date it is.
        RangeCase{{"bytes 400-999/1000", "", "\"a\"", 600}, Date("\"a\""), true},
        // another file, or another version of it
        RangeCase{{"bytes 400-999/1000", "\"b\"", "", 600}, ETag("\"a\""), false},
        RangeCase{{"bytes 400-999/1000", "", "Wed, 03 Jan 2024", 600}, Date(kDate), false},
        RangeCase{{"bytes 400-999/1000", "", "\"b\"", 600}, Date("\"a\""), false},
        RangeCase{{"bytes 400-999/1000", "\"a\"", "\"b\"", 600}, Date("\"a\""), false},
        RangeCase{{"bytes 400-999/1001", "\"a\"", "", 600}, ETag("\"a\""), false},
        // not where the kept bytes end, or not to the end
        RangeCase{{"bytes 0-999/1000", "\"a\"", "", 1000}, ETag("\"a\""), false},
        RangeCase{{"bytes 401-999/1000", "\"a\"", "", 599}, ETag("\"a\""), false},
        RangeCase{{"bytes 400-998/1000", "\"a\"", "", 599}, ETag("\"a\""), false},
        RangeCase{{"bytes 400-999/1000", "\"a\"", "", 1000}, ETag("\"a\""), false},
        // not a range this reads
        RangeCase{{"bytes 400-999/*", "\"a\"", "", 600}, ETag("\"a\""), false},
        RangeCase{{"bytes */1000", "\"a\"", "", 600}, ETag("\"a\""), false},
        RangeCase{{"items 400-999/1000", "\"a\"", "", 600}, ETag("\"a\""), false},
        RangeCase{{"bytes 400-999/1000 ", "\"a\"", "", 600}, ETag("\"a\""), false},
        RangeCase{
            {"bytes 400-99999999999999999999999/1000", "\"a\"", "", 600}, ETag("\"a\""), false},
        RangeCase{{"", "\"a\"", "", 600}, ETag("\"a\""), false}));

TEST(ContinuesTheFile, NothingLeftToAskFor) {
  EXPECT_FALSE(
      ContinuesTheFile({"bytes 1000-999/1000", "\"a\"", "", 0}, 1000, 1000, ETag("\"a\"")));
}

}  // namespace
}  // namespace update
