#include "update/self/self_update.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace update {
namespace {

using namespace std::chrono_literals;

Manifest Offering(const std::string& version, const std::string& machine = "i686") {
  Manifest manifest;
  manifest.version = "2.0";
  manifest.signatureVerified = true;
  manifest.updater[machine] = {
      version, "http://127.0.0.1:1/LodestarUpdater.exe", std::string(64, 'a'), 1000, {}};
  return manifest;
}

struct OfferCase {
  const char* name;
  Manifest manifest;
  std::string running;
  std::set<std::string> tried;
  OfferChoice choice;
};

Manifest Unsigned(Manifest manifest) {
  manifest.signatureVerified = false;
  return manifest;
}

Manifest SignedWithoutOffer() {
  Manifest manifest;
  manifest.signatureVerified = true;
  return manifest;
}

class ChooseOfferTest : public testing::TestWithParam<OfferCase> {};

TEST_P(ChooseOfferTest, TakesOnlyANewerSignedBuildForThisMachineOnceARun) {
  const OfferCase& c = GetParam();
  EXPECT_EQ(ChooseOffer(c.manifest, "i686", c.running, c.tried), c.choice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseOfferTest,
    testing::Values(
        OfferCase{"Newer", Offering("1.1.0"), "1.0.0", {}, OfferChoice::kTake},
        // Natural order: 1.10 follows 1.9.
        OfferCase{"NewerInNaturalOrder", Offering("1.10.0"), "1.9.0", {}, OfferChoice::kTake},
        OfferCase{"Unsigned", Unsigned(Offering("1.1.0")), "1.0.0", {}, OfferChoice::kUnsigned},
        OfferCase{
            "OtherMachineOnly", Offering("1.1.0", "x86_64"), "1.0.0", {}, OfferChoice::kNoOffer},
        OfferCase{"NoUpdaterMember", SignedWithoutOffer(), "1.0.0", {}, OfferChoice::kNoOffer},
        // After the swap the manifest still offers the running version.
        OfferCase{"Same", Offering("1.1.0"), "1.1.0", {}, OfferChoice::kNotNewer},
        OfferCase{"Older", Offering("1.0.0"), "1.1.0", {}, OfferChoice::kNotNewer},
        OfferCase{"OlderInNaturalOrder", Offering("1.9.0"), "1.10.0", {}, OfferChoice::kNotNewer},
        OfferCase{"FailedBeforeInThisRun",
                  Offering("1.1.0"),
                  "1.0.0",
                  {"1.1.0"},
                  OfferChoice::kTriedThisRun},
        OfferCase{
            "AnotherFailedBefore", Offering("1.2.0"), "1.0.0", {"1.1.0"}, OfferChoice::kTake}),
    [](const testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

TEST(SelfUpdatePaths, AreBuiltFromTheProgramsOwnPath) {
  const SelfUpdatePaths paths = PathsBeside("C:\\游戏\\LodestarUpdater (1).exe");
  EXPECT_EQ(paths.program, "C:\\游戏\\LodestarUpdater (1).exe");
  EXPECT_EQ(paths.fresh, "C:\\游戏\\LodestarUpdater (1).exe.new");
  EXPECT_EQ(paths.previous, "C:\\游戏\\LodestarUpdater (1).exe.old");
}

TEST(SelfUpdatePaths, ANewCopyFindsTheProgramItReplaces) {
  const auto paths = PathsOfFreshCopy("C:\\Lodestar\\LodestarUpdater.exe.new");
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->program, "C:\\Lodestar\\LodestarUpdater.exe");
  EXPECT_EQ(paths->fresh, "C:\\Lodestar\\LodestarUpdater.exe.new");
  for (const char* notFresh :
       {"C:\\Lodestar\\LodestarUpdater.exe", ".new", "C:\\Lodestar\\LodestarUpdater.exe.old", ""}) {
    EXPECT_FALSE(PathsOfFreshCopy(notFresh)) << notFresh;
  }
}

TEST(SelfTestBound, FollowsTheProgramsOwnStartWithinItsBounds) {
  EXPECT_EQ(SelfTestBound(0ms), kShortestSelfTestBound);
  EXPECT_EQ(SelfTestBound(1000ms), kShortestSelfTestBound);
  EXPECT_EQ(SelfTestBound(30000ms), 600000ms);
  // An emulated start takes minutes.
  EXPECT_EQ(SelfTestBound(120000ms), kLongestSelfTestBound);
}

TEST(SelfTestExitText, NamesTheFailedCheckOrTheExitCode) {
  EXPECT_EQ(SelfTestExitText(0), "passed");
  EXPECT_EQ(SelfTestExitText(static_cast<unsigned long>(SelfTestCheck::kSkin)),
            "its skin cannot be read");
  EXPECT_EQ(SelfTestExitText(0xC0000005), "exit code 0xC0000005");
  EXPECT_EQ(SelfTestExitText(1), "exit code 0x00000001");
}

// Every step until the new copy runs belongs to the old process, and the new
// copy's steps end the swap: the old process never renames anything onto the
// program's name, which it could not while it runs.
TEST(SwapSteps, RunInTheOrderOfTheirProcesses) {
  std::vector<SwapStep> steps;
  for (SwapStep step = SwapStep::kKeepPrevious; step != SwapStep::kDone;
       step = NextSwapStep(step)) {
    steps.push_back(step);
    ASSERT_LT(steps.size(), 10u);
  }
  EXPECT_EQ(steps, (std::vector<SwapStep>{SwapStep::kKeepPrevious, SwapStep::kStartFreshCopy,
                                          SwapStep::kWaitForOld, SwapStep::kReplace}));
  EXPECT_FALSE(RunsInFreshCopy(SwapStep::kKeepPrevious));
  EXPECT_FALSE(RunsInFreshCopy(SwapStep::kStartFreshCopy));
  EXPECT_TRUE(RunsInFreshCopy(SwapStep::kWaitForOld));
  EXPECT_TRUE(RunsInFreshCopy(SwapStep::kReplace));
  EXPECT_EQ(NextSwapStep(SwapStep::kDone), SwapStep::kDone);
}

}  // namespace
}  // namespace update
