#include "common/version_order.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

struct VersionCase {
  std::string local;
  std::string remote;
  bool newer;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << "local \"" << c.local << "\" remote \"" << c.remote << "\"";
}

class IsNewerVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(IsNewerVersionTest, FollowsNaturalOrder) {
  const VersionCase& c = GetParam();
  EXPECT_EQ(IsNewerVersion(c.local, c.remote), c.newer);
}

// The installed version as the refresh cycle knows it, against the manifest's.
INSTANTIATE_TEST_SUITE_P(
    InstalledAgainstManifest, IsNewerVersionTest,
    ::testing::Values(VersionCase{"0", "1.0.0", true}, VersionCase{"1.2", "1.2", false},
                      VersionCase{"1.2", "1.2.1", true}, VersionCase{"2.0", "1.5", false},
                      VersionCase{"1.9", "1.10", true}, VersionCase{"1.10", "1.9", false},
                      VersionCase{"1.2.3 ", "1.2.3", false}, VersionCase{"1.0", "", false},
                      VersionCase{"", "", false}, VersionCase{"0", "", false},
                      VersionCase{"", "1", true}, VersionCase{"0", "-1", false}));

INSTANTIATE_TEST_SUITE_P(
    DigitRuns, IsNewerVersionTest,
    ::testing::Values(VersionCase{"1.2.9", "1.2.10", true}, VersionCase{"1.2.10", "1.2.9", false},
                      VersionCase{"9.0", "10.0", true}, VersionCase{"10.0", "9.0", false},
                      VersionCase{"1.01", "1.1", false}, VersionCase{"1.1", "1.01", false},
                      VersionCase{"1.009", "1.10", true}, VersionCase{"007", "8", true},
                      VersionCase{"1.99999999999999999999", "1.100000000000000000000", true},
                      VersionCase{"1.100000000000000000000", "1.99999999999999999999", false},
                      VersionCase{"v3.0.2", "v3.0.10", true}, VersionCase{"r175", "r1000", true},
                      VersionCase{"1.0.7-Retail", "1.0.10-Retail", true},
                      VersionCase{"2.0.3", "2.0.3-beta", true},
                      VersionCase{"2.0.3-beta", "2.0.3", false}));

// Bytes that are not digits keep their byte order, read as unsigned values, so
// code page 936 text sorts after ASCII.
INSTANTIATE_TEST_SUITE_P(
    OtherBytes, IsNewerVersionTest,
    ::testing::Values(VersionCase{"1.0a", "1.0b", true}, VersionCase{"1.0b", "1.0a", false},
                      VersionCase{"1.0A", "1.0a", true}, VersionCase{"1.0z", "1.0\xB0\xE6", true},
                      VersionCase{"1.0\xB0\xE6", "1.0z", false},
                      VersionCase{"@project-version@", "1.0", false},
                      VersionCase{"1.0", "@project-version@", true},
                      VersionCase{"1.0", "1.0.", true}, VersionCase{"1.0.", "1.0", false},
                      VersionCase{" 1.5.0", "1.5.0", true}, VersionCase{"1-0", "1.0", true}));

}  // namespace
}  // namespace common
