#include "manifest.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

const std::string kManifest =
    R"({"Version": "2.1.0", "FileName": "Lodestar-2.1.0.zip",)"
    R"( "DownloadLink": "http://127.0.0.1:1/Lodestar-2.1.0.zip", "ChangeLog": "<p>log</p>"})";

// Serves bytes at a path of their own and gives its address.
std::string Serve(const std::string& name, const std::string& bytes) {
  ServeFile("manifest/" + name, bytes);
  return TestServerUrl() + "/manifest/" + name;
}

// ---- Over HTTP ----

TEST(FetchManifestFrom, ReadsAManifest) {
  const Json::Value manifest = FetchManifestFrom(Serve("plain.txt", kManifest));
  EXPECT_EQ(ManifestText(manifest, "Version"), "2.1.0");
  EXPECT_EQ(ManifestText(manifest, "FileName"), "Lodestar-2.1.0.zip");
  EXPECT_EQ(ManifestText(manifest, "DownloadLink"), "http://127.0.0.1:1/Lodestar-2.1.0.zip");
  EXPECT_EQ(ManifestText(manifest, "ChangeLog"), "<p>log</p>");
}

TEST(FetchManifestFrom, ReadsAManifestLongerThanOneRead) {
  std::string changeLog;
  for (int i = 0; changeLog.size() < 5000; ++i) changeLog += "<p>第" + std::to_string(i) + "条</p>";
  const std::string text = R"({"Version": "3.0", "ChangeLog": ")" + changeLog + R"("})";
  ASSERT_GT(text.size(), 4 * 1023u);

  const Json::Value manifest = FetchManifestFrom(Serve("long.txt", text));

  EXPECT_EQ(ManifestText(manifest, "Version"), "3.0");
  EXPECT_EQ(ManifestText(manifest, "ChangeLog"), changeLog);
}

TEST(FetchManifestFrom, KeepsCodePage936BytesUnchanged) {
  const std::string changeLog = "更新内容：修复了任务追踪";
  ASSERT_EQ(changeLog.substr(0, 4), "\xB8\xFC\xD0\xC2");
  const Json::Value manifest = FetchManifestFrom(
      Serve("gbk.txt", R"({"Version": "1.0", "ChangeLog": ")" + changeLog + R"("})"));
  EXPECT_EQ(ManifestText(manifest, "ChangeLog"), changeLog);
}

TEST(FetchManifestFrom, AcceptsCommentsAndTextAfterTheObject) {
  const Json::Value manifest = FetchManifestFrom(
      Serve("comments.txt",
            "// the addon's manifest\n{ /* newest */ \"Version\": \"1.5\" }\ntrailing text"));
  EXPECT_EQ(ManifestText(manifest, "Version"), "1.5");
}

TEST(FetchManifestFrom, BodyWithAByteOrderMarkIsNoManifest) {
  const Json::Value manifest = FetchManifestFrom(Serve("bom.txt", "\xEF\xBB\xBF" + kManifest));
  EXPECT_TRUE(manifest.isNull());
}

TEST(FetchManifestFrom, EmptyObjectIsAnEmptyManifest) {
  const Json::Value manifest = FetchManifestFrom(Serve("empty-object.txt", "{}"));
  EXPECT_TRUE(manifest.isObject());
  EXPECT_TRUE(manifest.empty());
}

TEST(FetchManifestFrom, NumberVersionReadsAsItsText) {
  const Json::Value manifest =
      FetchManifestFrom(Serve("number.txt", R"({"Version": 2, "ChangeLog": "c"})"));
  EXPECT_EQ(ManifestText(manifest, "Version"), "2");
}

TEST(FetchManifestFrom, MissingChangeLogReadsAsEmpty) {
  const Json::Value manifest =
      FetchManifestFrom(Serve("no-changelog.txt", R"({"Version": "1.0"})"));
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(ManifestText(manifest, "ChangeLog"), "");
}

TEST(FetchManifestFrom, ErrorPageIsNoManifestWhateverItHolds) {
  Serve("error-body.txt", kManifest);
  const Json::Value manifest =
      FetchManifestFrom(TestServerUrl() + "/status/404/manifest/error-body.txt");
  EXPECT_TRUE(manifest.isNull());
  const Json::Value served = FetchManifestFrom(TestServerUrl() + "/manifest/error-body.txt");
  EXPECT_EQ(ManifestText(served, "Version"), "2.1.0");
}

TEST(FetchManifestFrom, MissingFileIsNoManifest) {
  EXPECT_TRUE(FetchManifestFrom(TestServerUrl() + "/manifest/absent.txt").isNull());
}

TEST(FetchManifestFrom, BodyCutOffIsNoManifest) {
  // The first half alone is a whole manifest (text after the object is
  // allowed), so only the missing bytes tell that the body broke off.
  const std::string whole = R"({"Version": "1.0", "ChangeLog": "c"})";
  Serve("cut.txt", whole + std::string(whole.size() + 4000, ' '));
  ASSERT_EQ(ManifestText(ParseManifest(whole + std::string(2000, ' ')), "Version"), "1.0");
  EXPECT_TRUE(FetchManifestFrom(TestServerUrl() + "/short/manifest/cut.txt").isNull());
}

TEST(FetchManifestFrom, BodyWithoutALengthIsRead) {
  Serve("chunked.txt", kManifest);
  const Json::Value manifest =
      FetchManifestFrom(TestServerUrl() + "/nolength/manifest/chunked.txt");
  EXPECT_EQ(ManifestText(manifest, "Version"), "2.1.0");
}

TEST(FetchManifestFrom, RootArrayIsNoManifest) {
  EXPECT_TRUE(FetchManifestFrom(Serve("array.txt", "[" + kManifest + "]")).isNull());
}

TEST(FetchManifestFrom, UnreachableServerIsNoManifest) {
  EXPECT_TRUE(FetchManifestFrom("http://127.0.0.1:1/rivuzezoraz/version.txt").isNull());
}

TEST(FetchManifestFrom, SendsTheUpdatersUserAgent) {
  Serve("agent.txt", kManifest);
  // A query of its own tells this request's line apart from earlier runs'.
  const std::string marker = "/manifest/agent.txt?call=" + std::to_string(::GetCurrentProcessId()) +
                             "-" + std::to_string(::GetTickCount());

  EXPECT_EQ(ManifestText(FetchManifestFrom(TestServerUrl() + marker), "Version"), "2.1.0");

  const char* httpDir = std::getenv("LODESTAR_TEST_HTTP_DIR");
  ASSERT_NE(httpDir, nullptr);
  const std::string log = ReadFileBytes(ToWinePath(httpDir) + "\\root\\.requests.log");
  const std::size_t line = log.find("GET " + marker + " ");
  ASSERT_NE(line, std::string::npos);
  const std::size_t agent = line + 5 + marker.size();
  EXPECT_EQ(log.substr(agent, log.find('\n', agent) - agent), "ZiroVI/1.0");
}

// ---- Texts that are no usable manifest ----

struct TextCase {
  // Becomes the suffix of the test's name, so it must be unique in its table and hold only letters
  // and digits or underscores.
  const char* name;
  std::string text;
};

class UnusableManifestTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(UnusableManifestTest, ParsesToNull) { EXPECT_TRUE(ParseManifest(GetParam().text).isNull()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableManifestTest,
    ::testing::Values(
        TextCase{"Empty", ""}, TextCase{"Html", "<html><body>502</body></html>"},
        TextCase{"CutOff", R"({"Version": "1.0", "Chan)"},
        TextCase{"RootArray", R"([{"Version": "1.0"}])"}, TextCase{"EmptyArray", "[]"},
        TextCase{"RootNumber", "3"}, TextCase{"RootString", R"("1.0")"},
        TextCase{"RootNull", "null"}, TextCase{"VersionArray", R"({"Version": ["1.0"]})"},
        TextCase{"VersionObject", R"({"Version": {"a": 1}})"},
        TextCase{"FileNameArray", R"({"Version": "1", "FileName": []})"},
        TextCase{"DownloadLinkObject", R"({"Version": "1", "DownloadLink": {}})"},
        TextCase{"ChangeLogArray", R"({"Version": "1", "ChangeLog": ["a", "b"]})"},
        TextCase{"ByteOrderMark", "\xEF\xBB\xBF{\"Version\": \"1.0\"}"},
        TextCase{"DeeplyNestedArrays", std::string(5000, '[')},
        TextCase{"DeeplyNestedClosedArrays", std::string(5000, '[') + std::string(5000, ']')},
        TextCase{"DeeplyNestedMember", R"({"Version": "1", "Extra": )" + std::string(5000, '[') +
                                           "1" + std::string(5000, ']') + "}"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(ParseManifest, NestingWithinTheLimitIsRead) {
  const Json::Value manifest = ParseManifest(R"({"Version": "1.0", "Extra": )" +
                                             std::string(20, '[') + std::string(20, ']') + "}");
  EXPECT_EQ(ManifestText(manifest, "Version"), "1.0");
}

TEST(FetchManifestFrom, DeeplyNestedBodyIsNoManifest) {
  EXPECT_TRUE(FetchManifestFrom(Serve("nested.txt", std::string(5000, '['))).isNull());
}

TEST(ParseManifest, KeepsMembersItDoesNotReadWhateverTheyHold) {
  const Json::Value manifest =
      ParseManifest(R"({"Version": "1.0", "Mirrors": ["a", "b"], "Extra": {"x": 1}})");
  EXPECT_EQ(ManifestText(manifest, "Version"), "1.0");
}

// ---- Members as text ----

struct MemberCase {
  const char* name;
  // Put into the manifest as it stands, so a string brings its own quotes.
  std::string json;
  std::string text;
};

class ManifestTextTest : public ::testing::TestWithParam<MemberCase> {};

TEST_P(ManifestTextTest, ReadsTheVersionAsText) {
  const Json::Value manifest = ParseManifest(R"({"Version": )" + GetParam().json + "}");
  ASSERT_TRUE(manifest.isObject());
  EXPECT_EQ(ManifestText(manifest, "Version"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestTextTest,
    ::testing::Values(MemberCase{"String", R"("2.1.0")", "2.1.0"},
                      MemberCase{"Escapes", R"("a\"b\\c\/d")", "a\"b\\c/d"},
                      MemberCase{"UnicodeEscapeBecomesUtf8", R"("\u65b0")", "\xE6\x96\xB0"},
                      MemberCase{"Integer", "2", "2"}, MemberCase{"Negative", "-1", "-1"},
                      MemberCase{"Real", "2.5", "2.5"}, MemberCase{"True", "true", "true"},
                      MemberCase{"False", "false", "false"}, MemberCase{"Null", "null", ""}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return info.param.name; });

TEST(ManifestText, MissingMemberIsEmpty) {
  EXPECT_EQ(ManifestText(ParseManifest(R"({"Version": "1"})"), "ChangeLog"), "");
}

TEST(ManifestText, DocumentsThatAreNoObjectGiveEmptyTexts) {
  Json::Value array(Json::arrayValue);
  array.append("1.0");
  for (const Json::Value& document : {Json::Value(), array, Json::Value(3), Json::Value("1.0")}) {
    EXPECT_EQ(ManifestText(document, "Version"), "");
  }
}

TEST(ManifestText, MembersHoldingArraysGiveEmptyTexts) {
  Json::Value manifest(Json::objectValue);
  manifest["ChangeLog"].append("a");
  manifest["Version"]["x"] = 1;
  EXPECT_EQ(ManifestText(manifest, "ChangeLog"), "");
  EXPECT_EQ(ManifestText(manifest, "Version"), "");
}

}  // namespace
