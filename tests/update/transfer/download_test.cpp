#include "update/transfer/download.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "update/trust/sha256.h"
#include "tests/support/test_support.h"

namespace update {
namespace {

using namespace std::chrono_literals;

std::string PackageOfSize(std::size_t size, std::uint32_t seed = 12345) {
  return NoiseBytes(size, seed);
}

struct ProgressCall {
  std::uint64_t received, length;
};

struct DownloadRun {
  DownloadResult result;
  std::vector<ProgressCall> progress;
  // The progress calls of each attempt apart.
  std::vector<std::vector<ProgressCall>> attempts{1};
  std::vector<AttemptNote> notes;
  // The digest the download took of the bytes it wrote; empty when it was
  // stopped.
  std::string sha256;
};

// Short waits, so that the tests spend no seconds on pauses.
RetryPolicy QuickRetries() {
  RetryPolicy retry;
  retry.pauses = {10ms, 20ms, 40ms};
  retry.stallLimit = 1500ms;
  return retry;
}

DownloadRun Download(const std::string& url, const std::string& path,
                     const std::atomic<bool>& cancel, bool digestChecked = false,
                     const std::function<void(DownloadOptions&)>& adjust = {}) {
  DownloadRun run;
  DownloadOptions options;
  options.progress = [&](std::uint64_t received, std::uint64_t length) {
    run.progress.push_back({received, length});
    run.attempts.back().push_back({received, length});
  };
  options.noted = [&](const AttemptNote& note) {
    run.notes.push_back(note);
    run.attempts.emplace_back();
  };
  options.retry = QuickRetries();
  options.digestChecked = digestChecked;
  Sha256WhileWritten digest;
  options.sha256 = &digest;
  if (adjust) adjust(options);
  run.result = HttpDownloadToFile(url, path, options, cancel);
  run.sha256 = digest.Digest();
  return run;
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

constexpr std::size_t kPackageSize = 300 * 1024 + 17;

TEST(HttpDownloadToFile, WholeBodyWithProgressUpToTheLength) {
  const std::string bytes = PackageOfSize(kPackageSize);
  ServeFile("download/whole.zip", bytes);
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const DownloadRun run =
      Download(TestServerUrl() + "/download/whole.zip", dir.path() + "p.zip", cancel);
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), bytes);
  EXPECT_EQ(run.sha256, Sha256Hex(bytes));
  ASSERT_FALSE(run.progress.empty());
  std::uint64_t previous = 0;
  for (const ProgressCall& call : run.progress) {
    EXPECT_EQ(call.length, kPackageSize);
    EXPECT_GT(call.received, previous);
    previous = call.received;
  }
  EXPECT_EQ(run.progress.back().received, kPackageSize);
  // Even at loopback speed, where the whole body is there almost at once, a
  // package of a few hundred KiB moves the bar through values between its ends.
  EXPECT_GE(run.progress.size(), 4u);
}

TEST(HttpDownloadToFile, SlowBodyMovesTheProgressAsItArrives) {
  // 4 KiB every 30 ms: about 0.4 s in all, far less than one batch of reads.
  constexpr std::size_t kSize = 56 * 1024;
  ServeFile("download/trickle.zip", PackageOfSize(kSize));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const DownloadRun run =
      Download(TestServerUrl() + "/slow/30/download/trickle.zip", dir.path() + "p.zip", cancel);
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), PackageOfSize(kSize));
  EXPECT_GE(run.progress.size(), 6u);
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back().received, kSize);
}

TEST(HttpDownloadToFile, BodySlowerThanOneBatchPerStallLimitIsNoStall) {
  // 4 KiB every 150 ms: a batch of 64 KiB would take 2.4 s, past the 1.5 s
  // stall limit, but something arrives all the time.
  constexpr std::size_t kSize = 72 * 1024;
  ServeFile("download/living.zip", PackageOfSize(kSize));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const std::string served = "/slow/150/download/living.zip";
  const DownloadRun run = Download(TestServerUrl() + served, dir.path() + "p.zip", cancel);
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), PackageOfSize(kSize));
  EXPECT_EQ(CountRequests(served), 1);
}

TEST(HttpDownloadToFile, BodyBelowTheLeastRateFailsEveryAttempt) {
  // 4 KiB every 200 ms, about 20 KiB/s: always something arriving, so no
  // stall, but less than the 64 KiB each second that the rule asks for.
  const std::string name = "download/trickling-" + std::to_string(::GetCurrentProcessId()) + ".zip";
  ServeFile(name, PackageOfSize(400 * 1024));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const std::string served = "/slow/200/" + name;
  const auto start = std::chrono::steady_clock::now();
  const DownloadRun run = Download(TestServerUrl() + served, dir.path() + "p.zip", cancel, false,
                                   [](DownloadOptions& options) {
                                     options.retry.leastRate = {64 * 1024, 1000ms};
                                   });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.result, DownloadResult::kFailed);
  EXPECT_FALSE(Exists(dir.path() + "p.zip"));
  EXPECT_EQ(CountRequests(served), 4);
  // Four windows and the pauses; the whole body would take 20 s.
  EXPECT_LT(took, 15s);
  ASSERT_EQ(run.notes.size(), 4u);
  EXPECT_NE(DescribeAttempt(run.notes[0]).find("less than 65536 bytes received in 1000 ms"),
            std::string::npos)
      << DescribeAttempt(run.notes[0]);
}

TEST(HttpDownloadToFile, BodyAboveTheLeastRateGoesOnWindowAfterWindow) {
  // 4 KiB every 100 ms, about 40 KiB/s, for 3 s: six windows of 500 ms, each
  // with more than the 16 KiB asked for.
  constexpr std::size_t kSize = 120 * 1024;
  ServeFile("download/steady.zip", PackageOfSize(kSize));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const std::string served = "/slow/100/download/steady.zip";
  const DownloadRun run = Download(TestServerUrl() + served, dir.path() + "p.zip", cancel, false,
                                   [](DownloadOptions& options) {
                                     options.retry.leastRate = {16 * 1024, 500ms};
                                   });
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), PackageOfSize(kSize));
  EXPECT_EQ(CountRequests(served), 1);
}

// ---- The package's length, named beforehand or bounded ----

struct LengthCase {
  const char* name;
  const char* served;                   // below the test server's root, the package after its fault
  std::optional<std::uint64_t> length;  // named beforehand
  std::uint64_t longest;
  bool complete;
  int requests;
};

class PackageLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(PackageLengthTest, HoldsTheServerToIt) {
  const LengthCase& c = GetParam();
  const std::string name = std::string("download/length-") + c.name + ".zip";
  ServeFile(name, PackageOfSize(kPackageSize));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const std::string served = std::string(c.served) + name;
  const DownloadRun run = Download(TestServerUrl() + served, dir.path() + "p.zip", cancel, false,
                                   [&](DownloadOptions& options) {
                                     options.length = c.length;
                                     options.longest = c.longest;
                                   });
  EXPECT_EQ(CountRequests(served), c.requests);
  if (!c.complete) {
    EXPECT_EQ(run.result, DownloadResult::kFailed);
    EXPECT_FALSE(Exists(dir.path() + "p.zip"));
    return;
  }
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), PackageOfSize(kPackageSize));
  // The named length also gives a body without a Content-Length its bar.
  ASSERT_FALSE(run.progress.empty());
  for (const ProgressCall& call : run.progress) EXPECT_EQ(call.length, kPackageSize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageLengthTest,
    testing::Values(
        LengthCase{"Named", "/", kPackageSize, kLongestPackage, true, 1},
        LengthCase{"NamedWithoutContentLength", "/nolength/", kPackageSize, kLongestPackage, true,
                   1},
        // A file of another length is not the one named: asking again gives the same.
        LengthCase{"ContentLengthNotTheNamed", "/", kPackageSize + 1, kLongestPackage, false, 1},
        LengthCase{"ContentLengthPastTheLongest", "/", std::nullopt, kPackageSize - 1, false, 1},
        LengthCase{"BodyWithoutContentLengthPastTheNamed", "/nolength/", kPackageSize - 1,
                   kLongestPackage, false, 1},
        LengthCase{"BodyWithoutContentLengthPastTheLongest", "/nolength/", std::nullopt,
                   kPackageSize - 1, false, 1},
        LengthCase{"EndlessBodyStopsAtTheNamed", "/endless/", 256 * 1024, kLongestPackage, false,
                   1},
        LengthCase{"EndlessBodyStopsAtTheLongest", "/endless/", std::nullopt, 256 * 1024, false, 1},
        // Cut short: the network's fault, so it is asked for again.
        LengthCase{"BodyWithoutContentLengthShortOfTheNamed", "/nolength/", kPackageSize + 1,
                   kLongestPackage, false, 4}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST(HttpDownloadToFile, BodyWithoutContentLengthIsDownloaded) {
  const std::string bytes = PackageOfSize(kPackageSize);
  ServeFile("download/chunked.zip", bytes);
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const DownloadRun run =
      Download(TestServerUrl() + "/nolength/download/chunked.zip", dir.path() + "p.zip", cancel);
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), bytes);
  EXPECT_EQ(run.sha256, Sha256Hex(bytes));
  // The size is only known at the end, and then reported once.
  ASSERT_EQ(run.progress.size(), 1u);
  EXPECT_EQ(run.progress[0].received, kPackageSize);
  EXPECT_EQ(run.progress[0].length, 0u);
}

class FailedDownloadTest : public testing::TestWithParam<const char*> {};

TEST_P(FailedDownloadTest, LeavesNoFile) {
  ServeFile("download/faulty.zip", PackageOfSize(kPackageSize));
  ScratchDir dir;
  const std::string path = dir.path() + "p.zip";
  // A stale package from an earlier run must not survive either.
  ASSERT_TRUE(WriteFileBytes(path, "stale"));
  const std::atomic<bool> cancel{false};
  const std::string url =
      std::string(GetParam()).rfind("http", 0) == 0 ? GetParam() : TestServerUrl() + GetParam();
  const DownloadRun run = Download(url, path, cancel);
  EXPECT_EQ(run.result, DownloadResult::kFailed);
  EXPECT_FALSE(Exists(path));
}

// Every fault above is tried again, except a status that says the request
// itself is wrong.
TEST(HttpDownloadToFile, NotFoundIsNotTriedAgain) {
  ServeFile("download/once.zip", PackageOfSize(1000));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const DownloadRun run =
      Download(TestServerUrl() + "/status/404/download/once.zip", dir.path() + "p.zip", cancel);
  EXPECT_EQ(run.result, DownloadResult::kFailed);
  EXPECT_EQ(CountRequests("/status/404/download/once.zip"), 1);
  ASSERT_EQ(run.notes.size(), 1u);
  EXPECT_EQ(run.notes[0].result, AttemptResult::kFinal);
  EXPECT_EQ(DescribeAttempt(run.notes[0]), "attempt 1 of 4: HTTP 404; giving up");
}

TEST(HttpDownloadToFile, ServerErrorIsTriedAgainUpToTheLastAttempt) {
  ServeFile("download/busy.zip", PackageOfSize(1000));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const std::string path = "/status/503/download/busy.zip";
  const DownloadRun run = Download(TestServerUrl() + path, dir.path() + "p.zip", cancel);
  EXPECT_EQ(run.result, DownloadResult::kFailed);
  EXPECT_EQ(CountRequests(path), 4);
  ASSERT_EQ(run.notes.size(), 4u);
  EXPECT_EQ(DescribeAttempt(run.notes[0]), "attempt 1 of 4: HTTP 503; next in 10 ms");
  EXPECT_EQ(DescribeAttempt(run.notes[3]), "attempt 4 of 4: HTTP 503; giving up");
}

struct FlakyCase {
  const char* name;
  const char* options;  // the server's faults
  bool digestChecked;
  bool secondVersion;  // the file changes after the first answer
  DownloadResult result;
  int requests;
  double minSent, maxSent;  // bytes the server sent, in package sizes
};

class FlakyServerTest : public testing::TestWithParam<FlakyCase> {};

TEST_P(FlakyServerTest, EndsWithOneWholeFileOrNone) {
  const FlakyCase& c = GetParam();
  // A name of this run's own: the server counts answers per path.
  const std::string name = std::string("download/flaky-") + c.name + "-" +
                           std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(::GetTickCount()) + ".zip";
  const std::string first = PackageOfSize(kPackageSize, 1);
  const std::string second = PackageOfSize(kPackageSize, 2);
  ServeFile(name, first);
  ServeFile(name + ".v2", second);
  ScratchDir dir;
  const std::string path = dir.path() + "p.zip";
  const std::string served = std::string("/flaky/") + c.options + "/" + name;
  const std::atomic<bool> cancel{false};
  const DownloadRun run = Download(TestServerUrl() + served, path, cancel, c.digestChecked);
  EXPECT_EQ(run.result, c.result);
  if (c.result == DownloadResult::kComplete) {
    const std::string& expected = c.secondVersion ? second : first;
    EXPECT_TRUE(ReadFileBytes(path) == expected) << "the file is not one version whole";
    // Hashed as it was written: a resumed attempt goes on with the kept
    // bytes' digest, one that starts over starts the digest over.
    EXPECT_EQ(run.sha256, Sha256Hex(expected));
  } else {
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(run.sha256, "");
  }
  EXPECT_EQ(CountRequests(served), c.requests);
  const double sent = static_cast<double>(BytesSent(served)) / kPackageSize;
  // Percentages of the size are rounded down to whole bytes.
  EXPECT_GE(sent, c.minSent - 0.001);
  EXPECT_LE(sent, c.maxSent);
  // Within one attempt the bar only moves forward.
  for (const auto& attempt : run.attempts) {
    for (std::size_t i = 1; i < attempt.size(); ++i) {
      EXPECT_GT(attempt[i].received, attempt[i - 1].received);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlakyServerTest,
    testing::Values(
        // Cut once at half: the second attempt asks for the rest only.
        FlakyCase{"cut-once", "cutpct=50", false, false, DownloadResult::kComplete, 2, 1.0, 1.1},
        // A server without ranges sends it all again.
        FlakyCase{"no-ranges", "cutpct=50,range=ignore", false, false, DownloadResult::kComplete, 2,
                  1.5, 1.51},
        // The file changed: If-Range brings the whole new one.
        FlakyCase{"changed", "cutpct=50,swap=1", false, true, DownloadResult::kComplete, 2, 1.5,
                  1.51},
        // A server that answers the range of a changed file anyway: the part
        // is refused as soon as its head arrives (how much of it the server
        // got out before the connection closed varies), and the next attempt
        // starts over.
        FlakyCase{"changed-range", "cutpct=50,swap=1,ifrange=ignore", false, true,
                  DownloadResult::kComplete, 3, 1.5, 2.01},
        // A weak ETag cannot validate a range.
        FlakyCase{"weak-etag", "cutpct=50,etag=weak", false, false, DownloadResult::kComplete, 2,
                  1.5, 1.51},
        // A date alone validates a range only when the digest is checked after.
        FlakyCase{"date-only", "cutpct=50,etag=none", false, false, DownloadResult::kComplete, 2,
                  1.5, 1.51},
        FlakyCase{"date-and-digest", "cutpct=50,etag=none", true, false, DownloadResult::kComplete,
                  2, 1.0, 1.1},
        // A date that looks like a strong ETag, and no ETag: it validates the
        // range as the date it is, and a changed date refuses the part.
        FlakyCase{"quoted-date", "cutpct=50,etag=none,lm=quoted", true, false,
                  DownloadResult::kComplete, 2, 1.0, 1.1},
        FlakyCase{"quoted-date-changed-range",
                  "cutpct=50,swap=1,ifrange=ignore,etag=none,lm=quoted", true, true,
                  DownloadResult::kComplete, 3, 1.5, 2.01},
        // Cut a little further each time, every time: resumed, then given up.
        FlakyCase{"cut-always", "cutpct=20,times=all", false, false, DownloadResult::kFailed, 4,
                  0.8, 0.81},
        FlakyCase{"busy-once", "fail=503", false, false, DownloadResult::kComplete, 2, 1.0, 1.0},
        FlakyCase{"gone", "fail=410,times=all", false, false, DownloadResult::kFailed, 1, 0.0, 0.0},
        // Silent for longer than the stall limit, once: resumed after it.
        FlakyCase{"stall-once", "cutpct=30,stall=4000", false, false, DownloadResult::kComplete, 2,
                  1.0, 1.1}),
    [](const testing::TestParamInfo<FlakyCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST(HttpDownloadToFile, SilentServerFailsEveryAttemptAtTheStallLimit) {
  const std::string name = "download/silent-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(::GetTickCount()) + ".zip";
  ServeFile(name, PackageOfSize(kPackageSize));
  ScratchDir dir;
  const std::string served = "/flaky/cut=1000,stall=20000,times=all/" + name;
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  const DownloadRun run = Download(TestServerUrl() + served, dir.path() + "p.zip", cancel);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.result, DownloadResult::kFailed);
  EXPECT_EQ(CountRequests(served), 4);
  // Four stall limits and the pauses, far below one silent stretch of the server.
  EXPECT_GE(took, 4 * 1500ms);
  EXPECT_LT(took, 12s);
  ASSERT_EQ(run.notes.size(), 4u);
  EXPECT_NE(DescribeAttempt(run.notes[0]).find("nothing received for 1500 ms"), std::string::npos)
      << DescribeAttempt(run.notes[0]);
}

TEST(HttpDownloadToFile, CancelDuringThePauseBetweenAttemptsEndsAtOnce) {
  ServeFile("download/pause.zip", PackageOfSize(1000));
  ScratchDir dir;
  std::atomic<bool> cancel{false};
  DownloadOptions options;
  options.retry.pauses = {60s};
  options.noted = [&](const AttemptNote&) { cancel = true; };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpDownloadToFile(TestServerUrl() + "/status/500/download/pause.zip",
                               dir.path() + "p.zip", options, cancel),
            DownloadResult::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(Exists(dir.path() + "p.zip"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedDownloadTest,
                         testing::Values("/short/download/faulty.zip", "/reset/download/faulty.zip",
                                         "/status/404/download/faulty.zip",
                                         "/status/500/download/faulty.zip",
                                         "/download/no-such-package.zip",
                                         "http://127.0.0.1:1/download/faulty.zip",
                                         "not an address"));

TEST(HttpDownloadToFile, UnwritablePackagePathFails) {
  ServeFile("download/whole.zip", PackageOfSize(1000));
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(Download(TestServerUrl() + "/download/whole.zip", dir.path() + "missing\\p.zip", cancel)
                .result,
            DownloadResult::kFailed);
  CreateFolders(dir.path() + "folder.zip");
  EXPECT_EQ(
      Download(TestServerUrl() + "/download/whole.zip", dir.path() + "folder.zip", cancel).result,
      DownloadResult::kFailed);
  EXPECT_TRUE(::GetFileAttributesA((dir.path() + "folder.zip").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

struct CancelCase {
  const char* fault;  // how slowly the body comes
  int cancelAfterMs;
};

class CancelledDownloadTest : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelledDownloadTest, StopsSoonAndLeavesNoFile) {
  ServeFile("download/slow.zip", PackageOfSize(256 * 1024));
  ScratchDir dir;
  const std::string path = dir.path() + "p.zip";
  std::atomic<bool> cancel{false};
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().cancelAfterMs));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const DownloadRun run =
      Download(TestServerUrl() + GetParam().fault + "/download/slow.zip", path, cancel);
  const auto cancelledAt = start + std::chrono::milliseconds(GetParam().cancelAfterMs);
  const auto afterCancel = std::chrono::steady_clock::now() - cancelledAt;
  closer.join();
  EXPECT_EQ(run.result, DownloadResult::kCancelled);
  EXPECT_LT(afterCancel, std::chrono::seconds(2));
  EXPECT_FALSE(Exists(path));
}

INSTANTIATE_TEST_SUITE_P(Bodies, CancelledDownloadTest,
                         // Pieces now and then; and a read that blocks for long.
                         testing::Values(CancelCase{"/slow/200", 700},
                                         CancelCase{"/slow/20000", 700}));

}  // namespace
}  // namespace update
