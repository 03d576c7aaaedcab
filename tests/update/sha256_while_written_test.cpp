#include "update/sha256_while_written.h"

#include <gtest/gtest.h>
#include <share.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/unique_handle.h"
#include "update/sha256.h"
#include "tests/support/test_support.h"

namespace update {
namespace {

using namespace std::chrono_literals;

const std::atomic<bool> kGoOn{false};

// Writes a file the way the download does: other writers kept out, no
// buffer, each piece counted once it is in the file.
class Writer {
 public:
  Writer(const std::string& path, Sha256WhileWritten& digest) : path_(path), digest_(digest) {}

  void Start() {
    file_.reset();
    digest_.Stop();
    file_.reset(_fsopen(path_.c_str(), "wb", _SH_DENYWR));
    ASSERT_TRUE(file_);
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    written_ = 0;
    digest_.Restart(path_);
  }

  void Write(const std::string& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t size = std::min(piece, bytes.size() - at);
      ASSERT_EQ(std::fwrite(bytes.data() + at, 1, size, file_.get()), size);
      written_ += size;
      digest_.Written(written_);
    }
  }

  void Close() {
    ASSERT_EQ(std::fclose(file_.release()), 0);
    digest_.Complete();
  }

 private:
  std::string path_;
  Sha256WhileWritten& digest_;
  UniqueCFile file_;
  std::uint64_t written_ = 0;
};

TEST(Sha256WhileWritten, DigestOfTheWholeFileWrittenInPiecesOfAnySize) {
  const std::string bytes = NoiseBytes(3 * 1024 * 1024 + 5, 1);
  for (const std::size_t piece : {std::size_t{1000}, std::size_t{64 * 1024}, bytes.size()}) {
    ScratchDir dir;
    Sha256WhileWritten digest;
    Writer writer(dir.path() + "p.zip", digest);
    writer.Start();
    writer.Write(bytes, piece);
    writer.Close();
    EXPECT_EQ(digest.Wait(kGoOn), Sha256Hex(bytes)) << "pieces of " << piece;
  }
}

TEST(Sha256WhileWritten, EmptyFileHasTheDigestOfNothing) {
  ScratchDir dir;
  Sha256WhileWritten digest;
  Writer writer(dir.path() + "p.zip", digest);
  writer.Start();
  writer.Close();
  EXPECT_EQ(digest.Wait(kGoOn), Sha256Hex(""));
}

TEST(Sha256WhileWritten, FileStartedOverCountsOnlyItsNewBytes) {
  ScratchDir dir;
  Sha256WhileWritten digest;
  Writer writer(dir.path() + "p.zip", digest);
  const std::string first = NoiseBytes(2 * 1024 * 1024, 2);
  const std::string second = NoiseBytes(1024 * 1024 + 3, 3);
  writer.Start();
  writer.Write(first, 64 * 1024);
  // Started over while the first bytes may still be hashed.
  writer.Start();
  writer.Write(second, 64 * 1024);
  writer.Close();
  EXPECT_EQ(digest.Wait(kGoOn), Sha256Hex(second));
}

TEST(Sha256WhileWritten, FileIsLetGoOfOnceTheDigestIsOut) {
  ScratchDir dir;
  const std::string path = dir.path() + "p.zip";
  Sha256WhileWritten digest;
  Writer writer(path, digest);
  writer.Start();
  writer.Write(NoiseBytes(4 * 1024 * 1024, 4), 64 * 1024);
  writer.Close();
  ASSERT_TRUE(digest.Wait(kGoOn).has_value());
  EXPECT_TRUE(::DeleteFileA(path.c_str())) << ::GetLastError();
}

TEST(Sha256WhileWritten, StoppedGivesNoDigestAndLetsGoOfTheFile) {
  ScratchDir dir;
  const std::string path = dir.path() + "p.zip";
  Sha256WhileWritten digest;
  Writer writer(path, digest);
  writer.Start();
  writer.Write(NoiseBytes(4 * 1024 * 1024, 5), 64 * 1024);
  writer.Close();
  digest.Stop();
  EXPECT_EQ(digest.Wait(kGoOn), "");
  EXPECT_TRUE(::DeleteFileA(path.c_str())) << ::GetLastError();
}

TEST(Sha256WhileWritten, CancelEndsTheWaitForAFileNeverCompleted) {
  ScratchDir dir;
  Sha256WhileWritten digest;
  Writer writer(dir.path() + "p.zip", digest);
  writer.Start();
  writer.Write(NoiseBytes(1000, 6), 100);
  std::atomic<bool> cancel{false};
  std::thread closer([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(digest.Wait(cancel).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  closer.join();
  writer.Close();
}

TEST(Sha256WhileWritten, FileThatCannotBeReadBackGivesNoDigest) {
  ScratchDir dir;
  Sha256WhileWritten digest;
  digest.Restart(dir.path() + "missing.zip");
  digest.Complete();
  EXPECT_EQ(digest.Wait(kGoOn), "");
}

}  // namespace
}  // namespace update
