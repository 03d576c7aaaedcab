#include "update/download.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace update {
namespace {

std::string PackageOfSize(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct ProgressCall {
  std::uint64_t received, length;
};

struct DownloadRun {
  DownloadResult result;
  std::vector<ProgressCall> progress;
};

DownloadRun Download(const std::string& url, const std::string& path,
                     const std::atomic<bool>& cancel) {
  DownloadRun run;
  run.result = HttpDownloadToFile(
      url, path,
      [&](std::uint64_t received, std::uint64_t length) {
        run.progress.push_back({received, length});
      },
      cancel);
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
  ASSERT_FALSE(run.progress.empty());
  std::uint64_t previous = 0;
  for (const ProgressCall& call : run.progress) {
    EXPECT_EQ(call.length, kPackageSize);
    EXPECT_GT(call.received, previous);
    previous = call.received;
  }
  EXPECT_EQ(run.progress.back().received, kPackageSize);
}

TEST(HttpDownloadToFile, BodyWithoutContentLengthIsDownloaded) {
  const std::string bytes = PackageOfSize(kPackageSize);
  ServeFile("download/chunked.zip", bytes);
  ScratchDir dir;
  const std::atomic<bool> cancel{false};
  const DownloadRun run =
      Download(TestServerUrl() + "/nolength/download/chunked.zip", dir.path() + "p.zip", cancel);
  ASSERT_EQ(run.result, DownloadResult::kComplete);
  EXPECT_EQ(ReadFileBytes(dir.path() + "p.zip"), bytes);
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
