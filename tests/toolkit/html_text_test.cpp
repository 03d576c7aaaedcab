#include "toolkit/html_text.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

// A readable picture of the parsed runs: "|" starts a new line, "+N" an
// offset, "[k:text]" a run of link k.
std::string Describe(const HtmlText& html) {
  std::string out;
  for (const HtmlRun& run : html.runs) {
    if (run.newLine) out += "|";
    if (run.indent) out += "+" + std::to_string(run.indent);
    out += run.link >= 0 ? "[" + std::to_string(run.link) + ":" + run.text + "]" : run.text;
  }
  return out;
}

struct MarkupCase {
  const char* markup;
  const char* runs;
  std::vector<std::string> targets;
};

class MarkupTest : public testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, GivesRunsAndLinkTargets) {
  HtmlText html = ParseHtmlText(GetParam().markup);
  EXPECT_EQ(Describe(html), GetParam().runs);
  EXPECT_EQ(html.linkTargets, GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MarkupTest,
    testing::Values(MarkupCase{"plain", "plain", {}},
                    MarkupCase{"<p>one</p><p>two</p>", "one|two", {}},
                    MarkupCase{"<p>one</p><p><x 24>two</p>", "one|+24two", {}},
                    MarkupCase{"see <a http://h/1>here</a> and <a http://h/2>there</a>",
                               "see [0:here] and [1:there]",
                               {"http://h/1", "http://h/2"}},
                    MarkupCase{"<a>http://h/x</a>", "[0:http://h/x]", {"http://h/x"}},
                    MarkupCase{"line1\nline2", "line1|line2", {}},
                    MarkupCase{"<b>bold</b> <i>x</i>", "bold x", {}},
                    MarkupCase{"a < b", "a < b", {}},
                    MarkupCase{"<p><a http://h/\xB8\xFC>\xB8\xFC\xD0\xC2</a></p>",
                               "[0:\xB8\xFC\xD0\xC2]",
                               {"http://h/\xB8\xFC"}}));

TEST(PlainHtmlTextTest, KeepsTagsAsTextAndBreaksLines) {
  HtmlText plain = PlainHtmlText("<p>a</p>\r\nb");
  EXPECT_EQ(Describe(plain), "<p>a</p>|b");
  EXPECT_TRUE(plain.linkTargets.empty());
}

}  // namespace
}  // namespace toolkit
