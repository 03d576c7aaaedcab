#include "update/trust/manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace update {
namespace {

const std::string kManifest =
    R"({"Version": "2.1.0", "FileName": "Lodestar-2.1.0.zip",)"
    R"( "DownloadLink": "http://127.0.0.1:1/Lodestar-2.1.0.zip", "ChangeLog": "<p>log</p>"})";

// ---- Texts that are no usable manifest ----

struct TextCase {
  const char* name;
  std::string text;
};

class UnusableManifestTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(UnusableManifestTest, ParsesToNothing) { EXPECT_FALSE(ParseManifest(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableManifestTest,
    ::testing::Values(
        TextCase{"Empty", ""}, TextCase{"Html", "<html><body>502</body></html>"},
        TextCase{"CutOff", R"({"Version": "1.0", "Chan)"}, TextCase{"EmptyObject", "{}"},
        TextCase{"RootArray", "[" + kManifest + "]"}, TextCase{"EmptyArray", "[]"},
        TextCase{"RootNumber", "3"}, TextCase{"RootString", R"("1.0")"},
        TextCase{"RootNull", "null"}, TextCase{"VersionArray", R"({"Version": ["1.0"]})"},
        TextCase{"VersionObject", R"({"Version": {"a": 1}})"},
        TextCase{"FileNameArray", R"({"Version": "1", "FileName": []})"},
        TextCase{"DownloadLinkObject", R"({"Version": "1", "DownloadLink": {}})"},
        TextCase{"ChangeLogArray", R"({"Version": "1", "ChangeLog": ["a", "b"]})"},
        TextCase{"ByteOrderMark", "\xEF\xBB\xBF" + kManifest},
        TextCase{"SizeNegative", R"({"Version": "1", "Size": -5})"},
        TextCase{"SizeReal", R"({"Version": "1", "Size": 12.5})"},
        TextCase{"SizeWithUnit", R"({"Version": "1", "Size": "12 MB"})"},
        TextCase{"SizeSigned", R"({"Version": "1", "Size": "+12"})"},
        TextCase{"SizeEmpty", R"({"Version": "1", "Size": ""})"},
        TextCase{"SizeNull", R"({"Version": "1", "Size": null})"},
        TextCase{"SizeArray", R"({"Version": "1", "Size": [12]})"},
        TextCase{"SizePastTheLongestPackage", R"({"Version": "1", "Size": "1073741825"})"},
        TextCase{"SizeNumberPastTheLongestPackage", R"({"Version": "1", "Size": 4294967296})"},
        TextCase{"SizePastAnyPackage", R"({"Version": "1", "Size": "1000000000000000"})"},
        TextCase{"SizePast64Bits", R"({"Version": "1", "Size": "18446744073709551616"})"},
        TextCase{"DeeplyNestedArrays", std::string(5000, '[')},
        TextCase{"DeeplyNestedClosedArrays", std::string(5000, '[') + std::string(5000, ']')},
        TextCase{"DeeplyNestedMember", R"({"Version": "1", "Extra": )" + std::string(5000, '[') +
                                           "1" + std::string(5000, ']') + "}"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(ParseManifest, NestingWithinTheLimitIsRead) {
  const auto manifest = ParseManifest(R"({"Version": "1.0", "Extra": )" + std::string(20, '[') +
                                      std::string(20, ']') + "}");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->version, "1.0");
}

// ---- Texts that are a manifest ----

struct ManifestCase {
  const char* name;
  std::string text;
  std::string version;
  std::string changeLog;
};

class UsableManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(UsableManifestTest, ReadsTheVersionAndTheChangeLog) {
  const std::optional<Manifest> manifest = ParseManifest(GetParam().text);
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->version, GetParam().version);
  EXPECT_EQ(manifest->changeLog, GetParam().changeLog);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsableManifestTest,
    ::testing::Values(
        ManifestCase{
            "CommentsAndTextAfterTheObject",
            "// the addon's manifest\n{ /* newest */ \"Version\": \"1.5\" }\ntrailing text", "1.5",
            ""},
        ManifestCase{"NumberVersion", R"({"Version": 2, "ChangeLog": "c"})", "2", "c"},
        ManifestCase{"MissingChangeLog", R"({"Version": "1.0"})", "1.0", ""},
        ManifestCase{"OnlyMembersItDoesNotRead", R"({"Name": "Lodestar"})", "", ""},
        ManifestCase{"MembersItDoesNotReadHoldAnything",
                     R"({"Version": "1.0", "Mirrors": ["a", "b"], "Extra": {"x": 1}})", "1.0", ""}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

// ---- Members as text ----

struct MemberCase {
  const char* name;
  std::string json;
  std::string text;
};

class MemberTextTest : public ::testing::TestWithParam<MemberCase> {};

TEST_P(MemberTextTest, ReadsTheVersionAsText) {
  const std::optional<Manifest> manifest = ParseManifest(R"({"Version": )" + GetParam().json + "}");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->version, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemberTextTest,
    ::testing::Values(MemberCase{"String", R"("2.1.0")", "2.1.0"},
                      MemberCase{"Escapes", R"("a\"b\\c\/d")", "a\"b\\c/d"},
                      MemberCase{"UnicodeEscapeBecomesUtf8", R"("\u65b0")", "\xE6\x96\xB0"},
                      MemberCase{"Integer", "2", "2"}, MemberCase{"Negative", "-1", "-1"},
                      MemberCase{"Real", "2.5", "2.5"}, MemberCase{"True", "true", "true"},
                      MemberCase{"False", "false", "false"}, MemberCase{"Null", "null", ""}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return info.param.name; });

TEST(ParseManifest, Sha256IsThereExactlyWhenTheManifestHasTheMember) {
  EXPECT_FALSE(ParseManifest(R"({"Version": "1"})")->sha256.has_value());
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "SHA256": "ab"})")->sha256, "ab");
  // A member that holds no text is there, as a digest no package matches.
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "SHA256": null})")->sha256, "");
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "SHA256": ["ab"]})")->sha256, "");
}

TEST(ParseManifest, SizeIsThereExactlyWhenTheManifestNamesALength) {
  EXPECT_FALSE(ParseManifest(R"({"Version": "1"})")->size.has_value());
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "Size": "1048576"})")->size, 1048576u);
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "Size": "0"})")->size, 0u);
  // The longest package there may be, 1 GiB, as text and as a number.
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "Size": "1073741824"})")->size, 1073741824u);
  EXPECT_EQ(ParseManifest(R"({"Version": "1", "Size": 1073741824})")->size, 1073741824u);
}

TEST(ParseManifest, MirrorsAreTheArraysTextsInOrder) {
  EXPECT_TRUE(ParseManifest(R"({"Version": "1"})")->mirrors.empty());
  EXPECT_TRUE(ParseManifest(R"({"Version": "1", "Mirrors": []})")->mirrors.empty());
  // Texts that are no web address are the download's to judge: the manifest
  // still counts.
  const auto manifest = ParseManifest(
      R"({"Version": "1", "Mirrors": ["http://b/p.zip", "ftp://c", "", "http://a/p.zip"]})");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->mirrors,
            (std::vector<std::string>{"http://b/p.zip", "ftp://c", "", "http://a/p.zip"}));
}

TEST(ParseManifest, MirrorsThatAreNoArrayOfTextsMakeTheManifestUnusable) {
  for (const char* mirrors : {R"("http://b/p.zip")", "null", "3", R"({"a": "http://b/p.zip"})",
                              R"(["http://b/p.zip", 3])", R"(["http://b/p.zip", null])",
                              R"([["http://b/p.zip"]])", R"([{"url": "http://b/p.zip"}])"}) {
    SCOPED_TRACE(mirrors);
    EXPECT_FALSE(ParseManifest(std::string(R"({"Version": "1", "Mirrors": )") + mirrors + "}"));
  }
}

// ---- Deltas ----

const std::string kDigest(64, 'a');

std::string WithDeltas(const std::string& deltas) {
  return R"({"Version": "2.1.0", "Deltas": )" + deltas + "}";
}

std::string Delta(const std::string& from, const std::string& sha256, const std::string& size) {
  return R"({"From": ")" + from + R"(", "DownloadLink": "http://127.0.0.1:1/)" + from +
         R"(.delta", "SHA256": ")" + sha256 + R"(", "Size": )" + size + "}";
}

TEST(ParseManifest, DeltasAreReadInTheirOrder) {
  const auto manifest = ParseManifest(WithDeltas("[" + Delta("2.0.0", kDigest, "1234") + ", " +
                                                 Delta("1.9", kDigest, R"("99")") + "]"));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->deltas.size(), 2u);
  EXPECT_EQ(manifest->deltas[0].from, "2.0.0");
  EXPECT_EQ(manifest->deltas[0].downloadLink, "http://127.0.0.1:1/2.0.0.delta");
  EXPECT_EQ(manifest->deltas[0].sha256, kDigest);
  EXPECT_EQ(manifest->deltas[0].size, 1234u);
  EXPECT_EQ(manifest->deltas[1].from, "1.9");
  EXPECT_EQ(manifest->deltas[1].size, 99u);
}

struct UnusableDeltaCase {
  const char* name;
  std::string delta;
};

class UnusableDeltaTest : public ::testing::TestWithParam<UnusableDeltaCase> {};

// The package is still there to install: a delta that cannot be used is left
// out, the rest of the manifest stays.
TEST_P(UnusableDeltaTest, IsLeftOutAndTheManifestStays) {
  const auto manifest =
      ParseManifest(WithDeltas("[" + GetParam().delta + ", " + Delta("2.0.0", kDigest, "7") + "]"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "2.1.0");
  ASSERT_EQ(manifest->deltas.size(), 1u);
  EXPECT_EQ(manifest->deltas[0].size, 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Deltas, UnusableDeltaTest,
    ::testing::Values(
        UnusableDeltaCase{"NoDigest", Delta("1", "", "7")},
        UnusableDeltaCase{"ShortDigest", Delta("1", std::string(63, 'a'), "7")},
        UnusableDeltaCase{"DigestNotHex", Delta("1", std::string(64, 'g'), "7")},
        UnusableDeltaCase{"SizePastTheLongestPackage", Delta("1", kDigest, "1073741825")},
        UnusableDeltaCase{"SizeNegative", Delta("1", kDigest, "-1")},
        UnusableDeltaCase{"SizeMissing",
                          R"({"From": "1", "DownloadLink": "x", "SHA256": ")" + kDigest + R"("})"},
        UnusableDeltaCase{"FromNotText", R"({"From": 1, "DownloadLink": "x", "SHA256": ")" +
                                             kDigest + R"(", "Size": 7})"},
        UnusableDeltaCase{"LinkMissing",
                          R"({"From": "1", "SHA256": ")" + kDigest + R"(", "Size": 7})"},
        UnusableDeltaCase{"NotAnObject", R"("1.0")"}, UnusableDeltaCase{"Array", "[]"}),
    [](const ::testing::TestParamInfo<UnusableDeltaCase>& info) { return info.param.name; });

TEST(ParseManifest, DeltasOfAnotherKindAreNone) {
  for (const char* deltas : {"null", "{}", R"("x")", "3"}) {
    const auto manifest = ParseManifest(WithDeltas(deltas));
    ASSERT_TRUE(manifest) << deltas;
    EXPECT_TRUE(manifest->deltas.empty()) << deltas;
  }
  EXPECT_TRUE(ParseManifest(kManifest)->deltas.empty());
}

// ---- The offer of the updater program itself ----

const std::string kUpdaterDigest(64, 'c');

// A manifest whose "Updater" holds members.
std::string WithUpdater(const std::string& members) {
  return R"({"Version": "2.0", "Updater": )" + members + "}";
}

std::string Build(const std::string& version, const std::string& size = R"("4108490")",
                  const std::string& sha256 = kUpdaterDigest) {
  return R"({"Version": )" + version +
         R"(, "DownloadLink": "http://127.0.0.1:1/LodestarUpdater-1.1.0-i686.exe", "SHA256": ")" +
         sha256 + R"(", "Size": )" + size + "}";
}

TEST(ParseManifest, ReadsTheUpdaterBuildOfEachMachine) {
  const auto manifest = ParseManifest(WithUpdater(
      R"({"i686": )" + Build(R"("1.1.0")") + R"(, "x86_64": )" + Build(R"("1.1.1")", "77") + "}"));
  ASSERT_TRUE(manifest.has_value());
  ASSERT_EQ(manifest->updater.size(), 2u);
  const UpdaterOffer& i686 = manifest->updater.at("i686");
  EXPECT_EQ(i686.version, "1.1.0");
  EXPECT_EQ(i686.downloadLink, "http://127.0.0.1:1/LodestarUpdater-1.1.0-i686.exe");
  EXPECT_EQ(i686.sha256, kUpdaterDigest);
  EXPECT_EQ(i686.size, 4108490u);
  EXPECT_EQ(manifest->updater.at("x86_64").version, "1.1.1");
  EXPECT_EQ(manifest->updater.at("x86_64").size, 77u);
  EXPECT_TRUE(i686.mirrors.empty());
  // The text alone never says that its signature verified.
  EXPECT_FALSE(manifest->signatureVerified);
}

struct OfferCase {
  const char* name;
  std::string updater;  // what "Updater" holds
};

class UnusableOfferTest : public ::testing::TestWithParam<OfferCase> {};

// A build the program could not fetch and check is left out; the addon's
// members are read all the same.
TEST_P(UnusableOfferTest, IsLeftOutAndTheAddonStillCounts) {
  const auto manifest = ParseManifest(WithUpdater(GetParam().updater));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->version, "2.0");
  EXPECT_EQ(manifest->updater.count("i686"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableOfferTest,
    ::testing::Values(
        OfferCase{"NotAnObject", R"(["i686"])"}, OfferCase{"Text", R"("1.1.0")"},
        OfferCase{"BuildNotAnObject", R"({"i686": "1.1.0"})"},
        OfferCase{"NoVersion", R"({"i686": {"DownloadLink": "http://x/u.exe", "SHA256": ")" +
                                   kUpdaterDigest + R"(", "Size": 1}})"},
        OfferCase{"EmptyVersion", R"({"i686": )" + Build(R"("")") + "}"},
        OfferCase{"NumberVersion", R"({"i686": )" + Build("1.1") + "}"},
        OfferCase{"NoDownloadLink", R"({"i686": {"Version": "1.1.0", "SHA256": ")" +
                                        kUpdaterDigest + R"(", "Size": 1}})"},
        OfferCase{"NoSha256",
                  R"({"i686": {"Version": "1.1.0", "DownloadLink": "http://x/u.exe", "Size": 1}})"},
        OfferCase{"Sha256NoDigest", R"({"i686": )" + Build(R"("1.1.0")", "1", "abc") + "}"},
        OfferCase{"NoSize", R"({"i686": {"Version": "1.1.0", "DownloadLink": "http://x/u.exe",)"
                            R"( "SHA256": ")" +
                                kUpdaterDigest + R"("}})"},
        OfferCase{"SizeZero", R"({"i686": )" + Build(R"("1.1.0")", "0") + "}"},
        OfferCase{"SizeNegative", R"({"i686": )" + Build(R"("1.1.0")", "-1") + "}"},
        OfferCase{"SizeWithUnit", R"({"i686": )" + Build(R"("1.1.0")", R"("4 MB")") + "}"},
        OfferCase{"SizePastTheLongestPackage",
                  R"({"i686": )" + Build(R"("1.1.0")", R"("1073741825")") + "}"},
        OfferCase{"MirrorsNotTexts",
                  R"({"i686": )" + Build(R"("1.1.0")", R"("4", "Mirrors": [1])") + "}"},
        OfferCase{
            "MirrorsText",
            R"({"i686": )" + Build(R"("1.1.0")", R"("4", "Mirrors": "http://m/u.exe")") + "}"}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

TEST(ParseManifest, ReadsTheMirrorsOfAnUpdaterBuild) {
  const auto manifest = ParseManifest(WithUpdater(
      R"({"i686": )" +
      Build(R"("1.1.0")", R"("4", "Mirrors": ["http://m1/u.exe", "http://m2/u.exe"])") + "}"));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->updater.at("i686").mirrors,
            (std::vector<std::string>{"http://m1/u.exe", "http://m2/u.exe"}));
  // They are the build's, not the package's.
  EXPECT_TRUE(manifest->mirrors.empty());
}

TEST(ParseManifest, OneUnusableBuildLeavesTheOthers) {
  const auto manifest = ParseManifest(WithUpdater(R"({"i686": )" + Build(R"("1.1.0")", "0") +
                                                  R"(, "x86_64": )" + Build(R"("1.1.0")") + "}"));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->updater.count("i686"), 0u);
  EXPECT_EQ(manifest->updater.count("x86_64"), 1u);
}

}  // namespace
}  // namespace update
