#include "update/transfer/mirrors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace update {
namespace {

using namespace std::chrono_literals;

const std::string kDigest(64, 'a');

Manifest WithMirrors(std::vector<std::string> mirrors, bool digest = true) {
  Manifest manifest;
  manifest.downloadLink = "http://first.example/p.zip";
  if (digest) manifest.sha256 = kDigest;
  manifest.mirrors = std::move(mirrors);
  return manifest;
}

TEST(PackageAddressesOf, DownloadLinkFirstThenTheUsableMirrorsInTheirNormalForm) {
  const PackageAddresses result = PackageAddressesOf(
      WithMirrors({"HTTP://Second.Example/p.zip", "ftp://third.example/p.zip",
                   "third.example/p.zip", "http://first.example/p.zip",
                   "https://fourth.example/p%2a.zip", "http://second.example/p.zip"}));
  EXPECT_EQ(result.addresses,
            (std::vector<std::string>{"http://first.example/p.zip", "http://second.example/p.zip",
                                      "https://fourth.example/p%2a.zip"}));
  EXPECT_EQ(result.ignored, (std::vector<std::pair<std::string, std::string>>{
                                {"ftp://third.example/p.zip", "no http or https address"},
                                {"third.example/p.zip", "no http or https address"},
                                {"http://first.example/p.zip", "named before"},
                                {"http://second.example/p.zip", "named before"}}));
}

TEST(PackageAddressesOf, WithoutADigestOnlyTheDownloadLink) {
  for (const char* digest : {"", "not a digest"}) {
    Manifest manifest = WithMirrors({"http://second.example/p.zip"}, false);
    if (*digest != '\0') manifest.sha256 = digest;
    const PackageAddresses result = PackageAddressesOf(manifest);
    EXPECT_EQ(result.addresses, std::vector<std::string>{"http://first.example/p.zip"});
    ASSERT_EQ(result.ignored.size(), 1u);
    EXPECT_EQ(result.ignored[0].first, "http://second.example/p.zip");
  }
}

TEST(PackageAddressesOf, AnUpdaterBuildsMirrorsAreHeldToTheSameRules) {
  UpdaterOffer offer;
  offer.downloadLink = "http://first.example/u.exe";
  offer.sha256 = kDigest;
  for (int i = 0; i < 9; ++i)
    offer.mirrors.push_back("HTTP://M" + std::to_string(i) + ".example/u.exe");
  offer.mirrors.push_back("ftp://m.example/u.exe");
  const PackageAddresses result = PackageAddressesOf(offer);
  ASSERT_EQ(result.addresses.size(), kMostPackageAddresses);
  EXPECT_EQ(result.addresses[1], "http://m0.example/u.exe");
  EXPECT_EQ(result.ignored.size(), 3u);
  EXPECT_EQ(result.ignored.back().second, "no http or https address");
}

TEST(PackageAddressesOf, NoMoreThanTheMostAddresses) {
  std::vector<std::string> mirrors;
  for (int i = 0; i < 10; ++i) mirrors.push_back("http://m" + std::to_string(i) + ".example/p.zip");
  const PackageAddresses result = PackageAddressesOf(WithMirrors(mirrors));
  ASSERT_EQ(result.addresses.size(), kMostPackageAddresses);
  EXPECT_EQ(result.addresses.back(), "http://m6.example/p.zip");
  ASSERT_EQ(result.ignored.size(), 3u);
  EXPECT_EQ(result.ignored[0].first, "http://m7.example/p.zip");
}

AttemptSeen Seen(std::uint64_t bytes, std::chrono::milliseconds took, bool leftForGood = false) {
  return AttemptSeen{bytes, took, leftForGood};
}

TEST(AddressChoice, OneAddressIsAskedEveryTimeUntilItIsLeft) {
  AddressChoice choice(1);
  EXPECT_FALSE(choice.exploring());
  EXPECT_EQ(choice.Next(), 0u);
  choice.Tried(0, Seen(0, 10ms));
  EXPECT_EQ(choice.Next(), 0u);
  choice.Tried(0, Seen(0, 10ms, true));
  EXPECT_EQ(choice.Next(), std::nullopt);
}

TEST(AddressChoice, EachAddressInTurnThenTheFastestOfItsLastAttempt) {
  AddressChoice choice(3);
  ASSERT_TRUE(choice.exploring());
  EXPECT_EQ(choice.Next(), 0u);
  choice.Tried(0, Seen(20 * 1024, 10s));  // 2 KiB/s
  EXPECT_EQ(choice.Next(), 1u);
  choice.Tried(1, Seen(0, 10s));  // silent
  EXPECT_EQ(choice.Next(), 2u);
  choice.Tried(2, Seen(500 * 1024, 1s));  // fast, then cut
  EXPECT_FALSE(choice.exploring());
  EXPECT_EQ(choice.Next(), 2u);
  // It broke at once this time: the next fastest gets its turn.
  choice.Tried(2, Seen(0, 5ms));
  EXPECT_EQ(choice.Next(), 0u);
}

TEST(AddressChoice, AnAddressLeftForGoodIsNotAskedAgain) {
  AddressChoice choice(3);
  choice.Tried(0, Seen(0, 5ms, true));  // a 404
  choice.Tried(1, Seen(100, 1s));
  choice.Tried(2, Seen(0, 5ms, true));
  EXPECT_EQ(choice.Next(), 1u);
  choice.Tried(1, Seen(0, 5ms, true));
  EXPECT_EQ(choice.Next(), std::nullopt);
}

TEST(AddressChoice, AFileRefusedLeavesItsWritersAndBringsBackThoseThatDisagreedWithIt) {
  AddressChoice choice(4);
  choice.Tried(0, Seen(1000, 1s));  // wrote the start of a wrong file
  choice.Disagreed(1);              // served other bytes where they overlap
  choice.Tried(1, Seen(0, 1s, true));
  choice.Tried(2, Seen(9000, 1s));  // wrote the rest
  choice.Tried(3, Seen(0, 1s));
  EXPECT_EQ(choice.Next(), 2u);
  choice.FileRefused({0, 2});
  EXPECT_EQ(choice.Next(), 1u);
  choice.Tried(1, Seen(0, 1s, true));
  EXPECT_EQ(choice.Next(), 3u);
}

TEST(AddressChoice, EveryAddressLeftLeavesNone) {
  AddressChoice choice(2);
  choice.Disagreed(1);
  choice.Tried(0, Seen(10, 1s));
  choice.FileRefused({0});
  EXPECT_EQ(choice.Next(), 1u);
  choice.FileRefused({1});
  EXPECT_EQ(choice.Next(), std::nullopt);
}

}  // namespace
}  // namespace update
