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
    testing::Values(
        MarkupCase{"plain", "plain", {}}, MarkupCase{"<p>one</p><p>two</p>", "one|two", {}},
        MarkupCase{"<p>one</p><p><x 24>two</p>", "one|+24two", {}},
        MarkupCase{"see <a http://h/1>here</a> and <a http://h/2>there</a>",
                   "see [0:here] and [1:there]",
                   {"http://h/1", "http://h/2"}},
        MarkupCase{"<a>http://h/x</a>", "[0:http://h/x]", {"http://h/x"}},
        MarkupCase{"line1\nline2", "line1|line2", {}},
        MarkupCase{"<b>bold</b> <i>x</i>", "bold x", {}}, MarkupCase{"a < b", "a < b", {}},
        // A "<" without its ">" on the same line is text, and the
        // breaks after it still count.
        MarkupCase{"a < b\nc\n<p>d</p>", "a < b|c|d", {}}, MarkupCase{"tail <", "tail <", {}},
        MarkupCase{"<x 2147483647><x 1>far", "+100000far", {}},
        MarkupCase{"<x 99999999999999999999>a<x -99999999999>b", "+100000a+-100000b", {}},
        MarkupCase{"<x -3>a", "+-3a", {}},
        MarkupCase{"<p><a http://h/\xB8\xFC>\xB8\xFC\xD0\xC2</a></p>",
                   "[0:\xB8\xFC\xD0\xC2]",
                   {"http://h/\xB8\xFC"}}));

TEST(MarkupTest, LargeHostileChangeLogsParse) {
  // Minutes of work on the window's thread (past the test's time limit) when
  // every "</a>" rescanned the runs before it, or every "<" the rest of its
  // line.
  std::string links;
  for (int i = 0; i < 64 * 1024; ++i) links += "x<a></a>";
  HtmlText html = ParseHtmlText(links);
  ASSERT_EQ(html.runs.size(), 1u);
  EXPECT_EQ(html.runs[0].text, std::string(64 * 1024, 'x'));
  EXPECT_EQ(html.linkTargets.size(), 64u * 1024);

  const std::string opens(512 * 1024, '<');
  html = ParseHtmlText(opens);
  ASSERT_EQ(html.runs.size(), 1u);
  EXPECT_EQ(html.runs[0].text, opens);
}

TEST(PlainHtmlTextTest, KeepsTagsAsTextAndBreaksLines) {
  HtmlText plain = PlainHtmlText("<p>a</p>\r\nb");
  EXPECT_EQ(Describe(plain), "<p>a</p>|b");
  EXPECT_TRUE(plain.linkTargets.empty());
}

}  // namespace
}  // namespace toolkit
