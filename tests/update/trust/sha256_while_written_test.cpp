#include "update/trust/sha256_while_written.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "update/trust/sha256.h"

namespace update {
namespace {

void WriteInPieces(Sha256WhileWritten& digest, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    digest.Written(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
}

TEST(Sha256WhileWritten, DigestOfTheWholeFileWrittenInPiecesOfAnySize) {
  const std::string bytes = NoiseBytes(3 * 1024 * 1024 + 5, 1);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{1000}, std::size_t{64 * 1024}, bytes.size()}) {
    Sha256WhileWritten digest;
    digest.Restart();
    WriteInPieces(digest, bytes, piece);
    digest.Complete();
    EXPECT_EQ(digest.Digest(), Sha256Hex(bytes)) << "pieces of " << piece;
  }
}

TEST(Sha256WhileWritten, EmptyFileHasTheDigestOfNothing) {
  Sha256WhileWritten digest;
  digest.Restart();
  digest.Complete();
  EXPECT_EQ(digest.Digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256WhileWritten, FileStartedOverCountsOnlyItsNewBytes) {
  Sha256WhileWritten digest;
  const std::string first = NoiseBytes(2 * 1024 * 1024, 2);
  const std::string second = NoiseBytes(1024 * 1024 + 3, 3);
  digest.Restart();
  WriteInPieces(digest, first, 64 * 1024);
  digest.Restart();
  WriteInPieces(digest, second, 64 * 1024);
  digest.Complete();
  EXPECT_EQ(digest.Digest(), Sha256Hex(second));
}

// Only a whole file has a digest: one never completed, or stopped, has none,
// which matches no manifest's.
TEST(Sha256WhileWritten, NoDigestUnlessCompletedSinceTheLastStart) {
  const std::string bytes = NoiseBytes(4096, 4);
  Sha256WhileWritten never;
  EXPECT_EQ(never.Digest(), "");
  never.Written(bytes.data(), bytes.size());
  never.Complete();
  EXPECT_EQ(never.Digest(), "") << "bytes without a start";

  Sha256WhileWritten unfinished;
  unfinished.Restart();
  WriteInPieces(unfinished, bytes, 100);
  EXPECT_EQ(unfinished.Digest(), "");

  Sha256WhileWritten stopped;
  stopped.Restart();
  WriteInPieces(stopped, bytes, 100);
  stopped.Complete();
  ASSERT_EQ(stopped.Digest(), Sha256Hex(bytes));
  stopped.Stop();
  EXPECT_EQ(stopped.Digest(), "");

  Sha256WhileWritten restarted;
  restarted.Restart();
  restarted.Complete();
  restarted.Restart();
  EXPECT_EQ(restarted.Digest(), "") << "a digest of the file before it started over";
}

}  // namespace
}  // namespace update
