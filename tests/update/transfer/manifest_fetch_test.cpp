#include "update/transfer/manifest_fetch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "common/build_settings.h"
#include "tests/support/test_support.h"
#include "update/transfer/download.h"

namespace update {
namespace {

const std::string kManifest =
    R"({"Version": "2.1.0", "FileName": "Lodestar-2.1.0.zip",)"
    R"( "DownloadLink": "http://127.0.0.1:1/Lodestar-2.1.0.zip", "ChangeLog": "<p>log</p>"})";

using namespace std::chrono_literals;

RetryPolicy QuickRetries() {
  RetryPolicy retry;
  retry.pauses = {10ms, 20ms, 40ms};
  retry.stallLimit = 1500ms;
  return retry;
}

// The version of a manifest, or "(none)" when there is no manifest.
std::string VersionOf(const std::optional<Manifest>& manifest) {
  return manifest ? manifest->version : "(none)";
}

// Serves bytes at a path of their own and gives its address.
std::string Serve(const std::string& name, const std::string& bytes) {
  ServeFile("manifest/" + name, bytes);
  return TestServerUrl() + "/manifest/" + name;
}

// ---- Over HTTP ----

TEST(FetchManifestFrom, ReadsAManifest) {
  const std::optional<Manifest> manifest = FetchManifestFrom(Serve("plain.txt", kManifest));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->version, "2.1.0");
  EXPECT_EQ(manifest->fileName, "Lodestar-2.1.0.zip");
  EXPECT_EQ(manifest->downloadLink, "http://127.0.0.1:1/Lodestar-2.1.0.zip");
  EXPECT_EQ(manifest->changeLog, "<p>log</p>");
  EXPECT_FALSE(manifest->sha256.has_value());
}

TEST(FetchManifestFrom, ReadsAManifestLongerThanOneRead) {
  std::string changeLog;
  for (int i = 0; changeLog.size() < 300 * 1024; ++i) {
    changeLog += "<p>第" + std::to_string(i) + "条</p>";
  }
  const std::string text = R"({"Version": "3.0", "ChangeLog": ")" + changeLog + R"("})";
  // Reads ask for 64 KiB at most.
  ASSERT_GT(text.size(), 4 * 64 * 1024u);

  const std::optional<Manifest> manifest = FetchManifestFrom(Serve("long.txt", text));

  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->version, "3.0");
  EXPECT_EQ(manifest->changeLog, changeLog);
}

TEST(FetchManifestFrom, KeepsCodePage936BytesUnchanged) {
  const std::string changeLog = "更新内容：修复了任务追踪";
  ASSERT_EQ(changeLog.substr(0, 4), "\xB8\xFC\xD0\xC2");
  const std::optional<Manifest> manifest = FetchManifestFrom(
      Serve("gbk.txt", R"({"Version": "1.0", "ChangeLog": ")" + changeLog + R"("})"));
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->changeLog, changeLog);
}

TEST(FetchManifestFrom, ErrorPageIsNoManifestWhateverItHolds) {
  Serve("error-body.txt", kManifest);
  EXPECT_FALSE(FetchManifestFrom(TestServerUrl() + "/status/404/manifest/error-body.txt"));
  EXPECT_EQ(VersionOf(FetchManifestFrom(TestServerUrl() + "/manifest/error-body.txt")), "2.1.0");
}

TEST(FetchManifestFrom, MissingFileIsNoManifest) {
  EXPECT_FALSE(FetchManifestFrom(TestServerUrl() + "/manifest/absent.txt"));
}

TEST(FetchManifestFrom, BodyCutOffIsNoManifest) {
  // The first half alone is a whole manifest (text after the object is
  // allowed), so only the missing bytes tell that the body broke off.
  const std::string whole = R"({"Version": "1.0", "ChangeLog": "c"})";
  Serve("cut.txt", whole + std::string(whole.size() + 4000, ' '));
  ASSERT_TRUE(ParseManifest(whole + std::string(2000, ' ')).has_value());
  EXPECT_FALSE(FetchManifestFrom(TestServerUrl() + "/short/manifest/cut.txt", {}, QuickRetries()));
  EXPECT_EQ(CountRequests("/short/manifest/cut.txt"), 4);
}

struct FlakyManifestCase {
  const char* options;  // the server's faults
  bool arrives;
  int requests;
};

class FlakyManifestTest : public testing::TestWithParam<FlakyManifestCase> {};

TEST_P(FlakyManifestTest, IsTriedAgainOnlyForTheNetworksFaults) {
  const std::string name = "flaky-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(::GetTickCount()) + ".txt";
  Serve(name, R"({"Version": "1.0", "ChangeLog": ")" + std::string(40000, 'c') + R"("})");
  const std::string path = std::string("/flaky/") + GetParam().options + "/manifest/" + name;
  EXPECT_EQ(VersionOf(FetchManifestFrom(TestServerUrl() + path, {}, QuickRetries())),
            GetParam().arrives ? "1.0" : "(none)");
  EXPECT_EQ(CountRequests(path), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(Faults, FlakyManifestTest,
                         testing::Values(FlakyManifestCase{"cutpct=50", true, 2},
                                         FlakyManifestCase{"fail=502,times=3", true, 4},
                                         FlakyManifestCase{"fail=502,times=all", false, 4},
                                         FlakyManifestCase{"fail=404,times=all", false, 1},
                                         FlakyManifestCase{"cut=100,stall=4000", true, 2}));

TEST(FetchManifestFrom, BodyWithoutALengthIsRead) {
  Serve("chunked.txt", kManifest);
  EXPECT_EQ(VersionOf(FetchManifestFrom(TestServerUrl() + "/nolength/manifest/chunked.txt")),
            "2.1.0");
}

// ---- Bounded, whatever the server does ----

struct BodyLimitCase {
  std::size_t served;
  std::size_t longest;
  bool read;
};

class BodyLimitTest : public ::testing::TestWithParam<BodyLimitCase> {};

TEST_P(BodyLimitTest, ABodyPastTheLimitIsNoAnswer) {
  const std::string body(GetParam().served, 'x');
  const std::string name = "limit-" + std::to_string(GetParam().served) + ".txt";
  for (const std::string prefix : {"", "/nolength"}) {
    SCOPED_TRACE(prefix.empty() ? "with a length" : "without a length");
    ServeFile("manifest/" + name, body);
    const std::string got = HttpGetToString(TestServerUrl() + prefix + "/manifest/" + name,
                                            QuickRetries(), {}, GetParam().longest);
    EXPECT_EQ(got, GetParam().read ? body : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyLimitTest,
                         ::testing::Values(BodyLimitCase{64, 64, true},
                                           BodyLimitCase{65, 64, false},
                                           BodyLimitCase{200 * 1024, 200 * 1024, true},
                                           BodyLimitCase{200 * 1024 + 1, 200 * 1024, false}));

TEST(FetchManifestFrom, ManifestLongerThanTheLongestIsNoManifest) {
  std::string text = R"({"Version": "3.0", "ChangeLog": ")";
  text.append(kLongestManifest, 'x');
  text += R"("})";
  EXPECT_FALSE(FetchManifestFrom(Serve("too-long.txt", text), {}, QuickRetries()));
}

TEST(FetchManifestFrom, EndlessBodyIsNoManifest) {
  // Read up to the limit and no further: the process would run out of memory.
  EXPECT_FALSE(FetchManifestFrom(TestServerUrl() + "/endless/manifest", {}, QuickRetries()));
}

TEST(FetchManifestFrom, TricklingServerIsGivenUpAtTheDeadline) {
  // A byte every 200 ms never stalls, and alone would take minutes.
  ServeFile("manifest/trickled.txt", kManifest);
  RetryPolicy retry = QuickRetries();
  const auto started = std::chrono::steady_clock::now();
  retry.deadline = started + 2s;
  EXPECT_FALSE(
      FetchManifestFrom(TestServerUrl() + "/trickle/200/manifest/trickled.txt", {}, retry));
  // Generous: the point is that it ends, not how fast.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(FetchManifestFrom, NoAttemptOrPauseOutlastsTheDeadline) {
  // Silent then refused: every attempt stalls, and the pauses alone are 70 s.
  RetryPolicy retry;
  retry.pauses = {10s, 20s, 40s};
  retry.stallLimit = 1s;
  const auto started = std::chrono::steady_clock::now();
  retry.deadline = started + 3s;
  ServeFile("manifest/silent.txt", kManifest);
  EXPECT_FALSE(FetchManifestFrom(
      TestServerUrl() + "/flaky/stall=60000,cut=0,times=all/manifest/silent.txt", {}, retry));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(FetchManifestFrom, EndlessSignatureIsNoSignature) {
  const std::string url = Serve("endless-signature.txt", kManifest);
  ServeFile(".routes", "/manifest/endless-signature.txt.sig /endless/signature\n");
  const std::optional<Manifest> manifest =
      FetchManifestFrom(url, kManifestPublicKey, QuickRetries());
  ServeFile(".routes", "");
  EXPECT_FALSE(manifest);
}

TEST(FetchManifestFrom, UnreachableServerIsNoManifest) {
  EXPECT_FALSE(FetchManifestFrom("http://127.0.0.1:1/rivuzezoraz/version.txt", {}, QuickRetries()));
}

TEST(FetchManifestFrom, SendsTheUpdatersUserAgent) {
  Serve("agent.txt", kManifest);
  // A query of its own tells this request's line apart from earlier runs'.
  const std::string marker = "/manifest/agent.txt?call=" + std::to_string(::GetCurrentProcessId()) +
                             "-" + std::to_string(::GetTickCount());

  EXPECT_EQ(VersionOf(FetchManifestFrom(TestServerUrl() + marker)), "2.1.0");

  const char* httpDir = std::getenv("LODESTAR_TEST_HTTP_DIR");
  ASSERT_NE(httpDir, nullptr);
  const std::string log = ReadFileBytes(ToWinePath(httpDir) + "\\root\\.requests.log");
  const std::size_t line = log.find("GET " + marker + " ");
  ASSERT_NE(line, std::string::npos);
  const std::size_t agent = line + 5 + marker.size();
  EXPECT_EQ(log.substr(agent, log.find('\n', agent) - agent), "ZiroVI/1.0");
}

TEST(FetchManifestFrom, DeeplyNestedBodyIsNoManifest) {
  EXPECT_FALSE(FetchManifestFrom(Serve("nested.txt", std::string(5000, '['))));
}

// ---- Signed manifests over HTTP, written by make_signed_manifests.py ----

std::string SignedFile(const std::string& name) {
  const char* binary = std::getenv("LODESTAR_BINARY_DIR");
  if (binary == nullptr) throw std::runtime_error("LODESTAR_BINARY_DIR is not set");
  return ReadFileBytes(ToWinePath(std::string(binary) + "/tests/update/transfer/signed/" + name));
}

// Serves a case's manifest and, when it has one, its signature, below folder;
// gives the manifest's address.
std::string ServeCase(const std::string& name, const std::string& folder = "signed") {
  ServeFile(folder + "/" + name + ".txt", SignedFile(name + ".txt"));
  const std::string signature = SignedFile(name + ".txt.sig");
  if (!signature.empty()) ServeFile(folder + "/" + name + ".txt.sig", signature);
  return TestServerUrl() + "/" + folder + "/" + name + ".txt";
}

struct SignedCase {
  const char* name;
  bool trusted;
};

class SignedManifest : public testing::TestWithParam<SignedCase> {};

TEST_P(SignedManifest, CountsOnlyWhenItsSignatureAndDigestHold) {
  const std::string url = ServeCase(GetParam().name);
  const auto manifest = FetchManifestFrom(url, SignedFile("publisher.pub"));
  if (GetParam().trusted) {
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "2.1.0");
  } else {
    EXPECT_FALSE(manifest);
  }
  EXPECT_EQ(CountRequests("/signed/" + std::string(GetParam().name) + ".txt.sig"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedManifest,
    testing::Values(SignedCase{"signed", true}, SignedCase{"changed_after_signing", false},
                    SignedCase{"newline_after_signing", false}, SignedCase{"other_key", false},
                    SignedCase{"missing_signature", false}, SignedCase{"der_signature", false},
                    SignedCase{"short_signature", false}, SignedCase{"flipped_signature", false},
                    SignedCase{"without_sha256", false}, SignedCase{"sha256_not_a_digest", false}),
    [](const testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.name); });

// The publisher moves to a new key: a manifest signed by the next key
// verifies on a build that carries both keys and not on one that carries only
// the current key; one signed by the current key verifies on both.
TEST(SignedManifest, TheNextKeyCountsOnlyWhereTheBuildCarriesIt) {
  const std::string current = SignedFile("publisher.pub");
  const std::string both = current + "," + SignedFile("next.pub");
  const std::string byNext = ServeCase("signed_by_next", "next-key");
  const auto onBoth = FetchManifestFrom(byNext, both);
  ASSERT_TRUE(onBoth);
  EXPECT_EQ(onBoth->version, "2.1.0");
  EXPECT_TRUE(onBoth->signatureVerified);
  EXPECT_FALSE(FetchManifestFrom(byNext, current));

  const auto byCurrent = FetchManifestFrom(ServeCase("signed", "next-key"), both);
  ASSERT_TRUE(byCurrent);
  EXPECT_TRUE(byCurrent->signatureVerified);
}

TEST(UnsignedManifest, WithoutAKeyCountsAsBeforeAndNoSignatureIsAsked) {
  const std::string url = ServeCase("missing_signature", "unsigned");
  const auto manifest = FetchManifestFrom(url);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "2.1.0");
  // Taken, but never as the publisher's: it replaces no program.
  EXPECT_FALSE(manifest->signatureVerified);
  const auto withoutDigest = FetchManifestFrom(ServeCase("without_sha256", "unsigned"));
  ASSERT_TRUE(withoutDigest);
  EXPECT_FALSE(withoutDigest->sha256);
  EXPECT_EQ(CountRequests("/unsigned/missing_signature.txt.sig"), 0);
  EXPECT_EQ(CountRequests("/unsigned/without_sha256.txt.sig"), 0);
}

TEST(UnsignedManifest, AnUnreachableManifestAsksForNoSignature) {
  const std::string url = TestServerUrl() + "/unsigned/absent.txt";
  EXPECT_FALSE(FetchManifestFrom(url, SignedFile("publisher.pub")));
  EXPECT_EQ(CountRequests("/unsigned/absent.txt.sig"), 0);
}

// ---- Several addresses ----

TEST(ManifestAddresses, AreTheSettingsWordsInOrder) {
  EXPECT_EQ(ManifestAddresses("http://a/version.txt"),
            std::vector<std::string>{"http://a/version.txt"});
  EXPECT_EQ(ManifestAddresses("  http://a/version.txt \t https://b/v.txt "),
            (std::vector<std::string>{"http://a/version.txt", "https://b/v.txt"}));
  EXPECT_TRUE(ManifestAddresses(" ").empty());
}

// A signed case served on one of the mirror servers, below a folder of its own.
std::string ServeCaseOnMirror(const std::string& name, const std::string& folder) {
  return TestMirrorServerUrl(1) + ServeCase(name, folder).substr(TestServerUrl().size());
}

struct SeveralAddressesCase {
  const char* name;
  const char* first;  // the first address's case, or "refused" or "404"
  bool quick;         // the product's waits otherwise
  std::chrono::milliseconds atLeast, within;
};

class SeveralManifestAddresses : public testing::TestWithParam<SeveralAddressesCase> {};

TEST_P(SeveralManifestAddresses, TheSecondCountsWhenTheFirstGivesNoneThatDoes) {
  const SeveralAddressesCase& c = GetParam();
  const std::string folder = std::string("several-") + c.name;
  const std::string first = c.first;
  std::string firstUrl;
  if (first == "refused") {
    firstUrl = "http://127.0.0.1:1/" + folder + "/version.txt";
  } else if (first == "404") {
    firstUrl = TestServerUrl() + "/" + folder + "/absent.txt";
  } else if (first == "silent") {
    ServeFile(folder + "/silent.txt", SignedFile("signed.txt"));
    firstUrl = TestServerUrl() + "/flaky/hold=20000/" + folder + "/silent.txt";
  } else {
    firstUrl = ServeCase(first, folder);
  }
  const std::string second = ServeCaseOnMirror("signed", folder + "-second");
  const auto started = std::chrono::steady_clock::now();
  const auto manifest = FetchManifestFrom(firstUrl + " " + second, SignedFile("publisher.pub"),
                                          c.quick ? QuickRetries() : RetryPolicy{});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "2.1.0");
  EXPECT_GE(took, c.atLeast);
  EXPECT_LT(took, c.within);
  // What answered and did not count is not asked again.
  if (first != "refused" && first != "silent") {
    EXPECT_EQ(CountRequests(firstUrl.substr(TestServerUrl().size())), 1);
  }
  EXPECT_EQ(CountRequests("/" + folder + "-second/signed.txt"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralManifestAddresses,
    testing::Values(
        // Moved on from at once, not after the first's retries.
        SeveralAddressesCase{"refused", "refused", false, 0ms, 2000ms},
        SeveralAddressesCase{"missing", "404", false, 0ms, 2000ms},
        SeveralAddressesCase{"wrong_signature", "changed_after_signing", false, 0ms, 2000ms},
        SeveralAddressesCase{"other_key", "other_key", false, 0ms, 2000ms},
        SeveralAddressesCase{"no_digest", "without_sha256", false, 0ms, 2000ms},
        // Half the check's 15 s, with the product's 30 s stall limit: the
        // second still has its half.
        SeveralAddressesCase{"silent", "silent", false, 7000ms, kManifestCheckTime}),
    [](const testing::TestParamInfo<SeveralAddressesCase>& info) {
      return std::string(info.param.name);
    });

TEST(SeveralManifestAddresses, NoneThatCountsIsNoManifestWithinTheCheck) {
  ServeFile("several-none/wrong.txt", SignedFile("changed_after_signing.txt"));
  ServeFile("several-none/wrong.txt.sig", SignedFile("changed_after_signing.txt.sig"));
  const std::string wrong = TestServerUrl() + "/several-none/wrong.txt";
  const std::string refused = "http://127.0.0.1:1/several-none/version.txt";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(FetchManifestFrom(refused + " " + wrong, SignedFile("publisher.pub")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kManifestCheckTime + 1s);
  // The refused one is asked again in each round, the wrong one once.
  EXPECT_EQ(CountRequests("/several-none/wrong.txt"), 1);
}

TEST(UnsignedManifest, ItsMirrorsAreNotUsed) {
  const std::string withMirrors = R"({"Version": "2.1.0", "SHA256": ")" + std::string(64, 'a') +
                                  R"(", "Mirrors": ["http://127.0.0.1:1/a.zip"]})";
  const auto manifest = FetchManifestFrom(Serve("unsigned-mirrors.txt", withMirrors));
  ASSERT_TRUE(manifest);
  EXPECT_TRUE(manifest->mirrors.empty());
  EXPECT_EQ(ParseManifest(withMirrors)->mirrors.size(), 1u);
}

}  // namespace
}  // namespace update
