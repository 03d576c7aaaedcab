#include "update/trust/sha256.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace update {
namespace {

struct Vector {
  std::string message;
  const char* digest;
};

class Sha256VectorTest : public testing::TestWithParam<Vector> {};

TEST_P(Sha256VectorTest, MatchesThePublishedDigest) {
  EXPECT_EQ(Sha256Hex(GetParam().message), GetParam().digest);
}

TEST_P(Sha256VectorTest, PiecesGiveTheSameDigest) {
  const std::string& message = GetParam().message;
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      hash.Update(message.data() + at, std::min(piece, message.size() - at));
    }
    EXPECT_EQ(hash.FinishHex(), GetParam().digest) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Published, Sha256VectorTest,
    testing::Values(
        Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqkl"
               "mnopqrlmnopqrsmnopqrstnopqrstu",
               "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        Vector{std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST(Sha256HexOfFile, HashesTheFileBytes) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFileBytes(dir.path() + "package.zip", bytes));
  const auto digest = Sha256HexOfFile(dir.path() + "package.zip");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(*digest, Sha256Hex(bytes));
  EXPECT_NE(*digest, Sha256Hex(bytes.substr(1)));
}

TEST(Sha256HexOfFile, MissingFileGivesNothing) {
  ScratchDir dir;
  EXPECT_FALSE(Sha256HexOfFile(dir.path() + "missing.zip").has_value());
}

TEST(IsSha256Hex, AcceptsSixtyFourHexDigitsInEitherCase) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsSha256Hex(lower));
  EXPECT_TRUE(IsSha256Hex(upper));
  EXPECT_FALSE(IsSha256Hex(lower.substr(1)));
  EXPECT_FALSE(IsSha256Hex(lower + "0"));
  EXPECT_FALSE(IsSha256Hex(""));
  EXPECT_FALSE(IsSha256Hex("g" + lower.substr(1)));
  EXPECT_FALSE(IsSha256Hex(" " + lower.substr(1)));
  EXPECT_TRUE(SameSha256Hex(lower, upper));
  EXPECT_FALSE(SameSha256Hex(lower, "ca" + lower.substr(2)));
  EXPECT_FALSE(SameSha256Hex(lower, lower.substr(1)));
}

}  // namespace
}  // namespace update
