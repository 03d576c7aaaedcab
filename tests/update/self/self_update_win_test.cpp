// The self-update with real programs: two real builds of the updater that
// differ in LODESTAR_UPDATER_VERSION (1.0.0, the product's, and 1.1.0), a
// 1.1.0 build with a damaged skin, stand-ins for copies that crash or hang,
// the tests' HTTP server, and kills at exact calls of the swap.
#include "update/self/self_update_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/unique_handle.h"
#include "tests/support/test_support.h"
#include "update/trust/sha256.h"

namespace update {
namespace {

using namespace std::chrono_literals;

const std::string kOldBuild = ToWinePath(UPDATER_1_0_0);
const std::string kNewBuild = ToWinePath(UPDATER_1_1_0);
const std::string kDamagedBuild = ToWinePath(UPDATER_1_1_0_DAMAGED_SKIN);
const std::string kStandIn = ToWinePath(SELF_TEST_STAND_IN);
const std::string kSwapChild = ToWinePath(SWAP_CHILD);
constexpr std::chrono::milliseconds kGenerousBound{120000};
const std::atomic<bool> kNeverCancelled{false};

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The ProductVersion of a program's version resource; "" without one.
std::string ProductVersionOf(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<char> block(size);
  if (!::GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return "";
  char* text = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block.data(), "\\StringFileInfo\\080404b0\\ProductVersion",
                        reinterpret_cast<void**>(&text), &length) ||
      length == 0) {
    return "";
  }
  return std::string(text, length - 1);
}

TEST(EnvironmentValue, TellsAnUnsetVariableFromAnEmptyOrALongOne) {
  const char* name = "LODESTAR_SELF_UPDATE_TEST_VARIABLE";
  ASSERT_TRUE(::SetEnvironmentVariableA(name, nullptr));
  EXPECT_FALSE(EnvironmentValue(name));
  ASSERT_TRUE(::SetEnvironmentVariableA(name, ""));
  EXPECT_EQ(EnvironmentValue(name), "");
  const std::string longValue(5000, 'v');
  ASSERT_TRUE(::SetEnvironmentVariableA(name, longValue.c_str()));
  EXPECT_EQ(EnvironmentValue(name), longValue);
  ::SetEnvironmentVariableA(name, nullptr);
}

TEST(RealBuilds, DifferInTheirVersionResource) {
  EXPECT_EQ(ProductVersionOf(kOldBuild), "1.0.0");
  EXPECT_EQ(ProductVersionOf(kNewBuild), "1.1.0");
  EXPECT_EQ(ProductVersionOf(kDamagedBuild), "1.1.0");
}

// ---- The self-test ----

struct SelfTestCase {
  const char* name;
  std::string program;
  std::string version;
  bool passed;
  std::string what;
};

class SelfTestCopyTest : public testing::TestWithParam<SelfTestCase> {};

TEST_P(SelfTestCopyTest, PassesOnlyACopyThatEndsWithExitCodeZero) {
  const SelfTestCase& c = GetParam();
  ScratchDir scratch;
  // Not a program, though it may be named like one.
  const std::string program =
      c.program.empty() ? scratch.path() + "LodestarUpdater.exe.new" : c.program;
  if (c.program.empty()) {
    ASSERT_TRUE(WriteFileBytes(program, NoiseBytes(300000, 7)));
  }

  const SelfTestOutcome outcome = SelfTestCopy(program, c.version, 5000ms, kNeverCancelled);

  EXPECT_EQ(outcome.passed, c.passed) << outcome.what;
  EXPECT_EQ(outcome.what.substr(0, c.what.size()), c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelfTestCopyTest,
    testing::Values(
        SelfTestCase{"TheNewBuild", kNewBuild, "1.1.0", true, "passed"},
        SelfTestCase{"TheOldBuildOfferedAsTheNew", kOldBuild, "1.1.0", false,
                     "it is not the version offered"},
        SelfTestCase{"ADamagedSkin", kDamagedBuild, "1.1.0", false, "its skin cannot be read"},
        SelfTestCase{"RandomBytes", "", "1.1.0", false, "it does not start"},
        // Far longer than a version; the copy still knows it is asked for its
        // self-test.
        SelfTestCase{"ALongVersion", kNewBuild, std::string(1000, '9'), false,
                     "it is not the version offered"},
        SelfTestCase{"ACrash", kStandIn, "crash", false, "exit code 0xC0000005"},
        SelfTestCase{"AnotherExitCode", kStandIn, "exit-3", false, "exit code 0x00000003"},
        SelfTestCase{"NoAnswerInTime", kStandIn, "hang", false, "no answer within 5000 ms"}),
    [](const testing::TestParamInfo<SelfTestCase>& info) { return info.param.name; });

// Makes a DLL unloadable for the programs of one file name, as Wine's
// per-program settings allow, for as long as it lives.
class DllMadeUnloadable {
 public:
  DllMadeUnloadable(const std::string& programName, const std::string& dll)
      : key_("Software\\Wine\\AppDefaults\\" + programName) {
    HKEY overrides = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\DllOverrides").c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS) {
      return;
    }
    // An empty value: neither Wine's own DLL nor one of Windows.
    made_ = ::RegSetValueExA(overrides, dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(""),
                             1) == ERROR_SUCCESS;
    ::RegCloseKey(overrides);
  }
  ~DllMadeUnloadable() { ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
  DllMadeUnloadable(const DllMadeUnloadable&) = delete;
  DllMadeUnloadable& operator=(const DllMadeUnloadable&) = delete;

  bool made() const { return made_; }

 private:
  const std::string key_;
  bool made_ = false;
};

// The fault of an earlier round: the program players download crashed at its
// first network call. A new copy that cannot use a DLL it loads on first use
// fails its self-test before it replaces anything.
TEST(SelfTestCopy, FailsACopyThatCannotLoadADllItLoadsOnFirstUse) {
  ScratchDir scratch;
  const std::string name = "LodestarUpdaterWithoutADll.exe";
  const std::string copy = scratch.path() + name;
  ASSERT_TRUE(::CopyFileA(kNewBuild.c_str(), copy.c_str(), FALSE));
  ASSERT_TRUE(SelfTestCopy(copy, "1.1.0", kGenerousBound, kNeverCancelled).passed);
  for (const char* dll : {"wininet", "bcrypt", "gdiplus"}) {
    SCOPED_TRACE(dll);
    const DllMadeUnloadable unloadable(name, dll);
    ASSERT_TRUE(unloadable.made());
    const SelfTestOutcome outcome = SelfTestCopy(copy, "1.1.0", kGenerousBound, kNeverCancelled);
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.what, "a DLL it loads on first use does not answer");
  }
}

TEST(SelfTestCopy, AClosingWindowEndsAHangingCopySoon) {
  std::atomic<bool> cancel{false};
  std::thread closing([&cancel] {
    std::this_thread::sleep_for(500ms);
    cancel.store(true);
  });
  const SelfTestOutcome outcome = SelfTestCopy(kStandIn, "hang", kGenerousBound, cancel);
  closing.join();
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.what, "stopped: the window closed");
  EXPECT_LT(outcome.took, 10000ms);
}

// ---- Fetching and checking the new copy ----

RetryPolicy QuickRetries() {
  RetryPolicy retry;
  retry.pauses = {10ms};
  retry.stallLimit = 2000ms;
  return retry;
}

struct Served {
  std::string path;  // as requested
  UpdaterOffer offer;
};

// Serves bytes under a name of the test's own and offers them as version,
// with the digest and size of offered (the served bytes when empty).
Served Serve(const std::string& name, const std::string& bytes, const std::string& version,
             const std::string& offered = "") {
  const std::string path = "/self-update/" + name;
  ServeFile(path.substr(1), bytes);
  const std::string& described = offered.empty() ? bytes : offered;
  return {path, {version, TestServerUrl() + path, Sha256Hex(described), described.size(), {}}};
}

class PrepareFreshCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    program_ = scratch_.path() + "LodestarUpdater.exe";
    ASSERT_TRUE(::CopyFileA(kOldBuild.c_str(), program_.c_str(), FALSE));
    paths_ = PathsBeside(program_);
    common::StartDiagnosticLog(scratch_.path());
  }
  void TearDown() override { common::StartDiagnosticLog(""); }

  bool Prepare(const UpdaterOffer& offer) {
    return PrepareFreshCopy(offer, paths_, QuickRetries(), kGenerousBound, kNeverCancelled);
  }
  std::string Log() const { return ReadFileBytes(scratch_.path() + common::kDiagnosticLogName); }
  // Nothing is left of the new copy, and the program is the old build.
  void ExpectTheProgramAsItWas() const {
    EXPECT_FALSE(Exists(paths_.fresh));
    EXPECT_EQ(ReadFileBytes(program_), ReadFileBytes(kOldBuild));
  }

  ScratchDir scratch_;
  std::string program_;
  SelfUpdatePaths paths_;
};

TEST_F(PrepareFreshCopyTest, TheNewBuildIsFetchedBesideTheProgramAndPassesItsSelfTest) {
  const std::string build = ReadFileBytes(kNewBuild);
  const Served served = Serve("good.exe", build, "1.1.0");
  ASSERT_TRUE(Prepare(served.offer)) << Log();
  EXPECT_EQ(ReadFileBytes(paths_.fresh), build);
  EXPECT_EQ(ReadFileBytes(program_), ReadFileBytes(kOldBuild));
  EXPECT_EQ(CountRequests(served.path), 1);
  EXPECT_NE(Log().find("passed its self-test"), std::string::npos) << Log();
}

// The bytes of a case, made when the case runs.
using Bytes = std::string (*)();

std::string NewBuild() { return ReadFileBytes(kNewBuild); }
std::string OldBuild() { return ReadFileBytes(kOldBuild); }
std::string DamagedBuild() { return ReadFileBytes(kDamagedBuild); }
std::string RandomBytes() { return NoiseBytes(400000, 11); }
// The same size as the new build, another digest.
std::string ChangedBuild() {
  std::string bytes = NewBuild();
  bytes[bytes.size() / 2] ^= 1;
  return bytes;
}
// One byte more.
std::string LongerBuild() { return NewBuild() + "x"; }

struct RefusedCase {
  const char* name;
  Bytes served;     // the bytes on the server
  Bytes offered;    // the bytes the manifest's digest and size describe
  std::string why;  // in the log
};

class RefusedCopyTest : public PrepareFreshCopyTest,
                        public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCopyTest, LeavesNoNewCopyAndSaysWhy) {
  const RefusedCase& c = GetParam();
  const Served served = Serve(std::string(c.name) + ".exe", c.served(), "1.1.0", c.offered());
  EXPECT_FALSE(Prepare(served.offer));
  ExpectTheProgramAsItWas();
  EXPECT_NE(Log().find(c.why), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCopyTest,
    testing::Values(
        RefusedCase{"WrongDigest", ChangedBuild, NewBuild, "is not the manifest's"},
        RefusedCase{"WrongSize", LongerBuild, NewBuild, "named for it"},
        RefusedCase{"RandomBytesWithTheirDigest", RandomBytes, RandomBytes,
                    "self-test failed after"},
        RefusedCase{"DamagedSkin", DamagedBuild, DamagedBuild, "its skin cannot be read"},
        RefusedCase{"OldBuildAsTheNew", OldBuild, OldBuild, "it is not the version offered"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// A folder the program cannot write to: nothing is asked of the server.
TEST_F(PrepareFreshCopyTest, NothingIsFetchedWhereTheProgramsFolderCannotBeWritten) {
  const Served served = Serve("unwritable.exe", ReadFileBytes(kNewBuild), "1.1.0");
  const SelfUpdatePaths nowhere = PathsBeside(scratch_.path() + "missing\\LodestarUpdater.exe");
  EXPECT_FALSE(
      PrepareFreshCopy(served.offer, nowhere, QuickRetries(), kGenerousBound, kNeverCancelled));
  EXPECT_EQ(CountRequests(served.path), 0);
  EXPECT_NE(Log().find("cannot be written"), std::string::npos) << Log();
}

// ---- The swap, killed at each of its calls ----

struct KillCase {
  const char* name;
  const char* call;
  const char* when;
  DWORD exitCode;       // the child's
  const char* program;  // the version under the program's name in the end
};

constexpr DWORD kKilled = 0x4B;

class SwapKilledTest : public testing::TestWithParam<KillCase> {};

// The process is ended at the call, and whatever it had started goes on: the
// program's name then holds a program that starts, old or new, and the next
// start clears what the swap left beside it.
TEST_P(SwapKilledTest, LeavesAProgramThatStarts) {
  const KillCase& c = GetParam();
  ScratchDir scratch;
  const SelfUpdatePaths paths = PathsBeside(scratch.path() + "LodestarUpdater.exe");
  ASSERT_TRUE(::CopyFileA(kOldBuild.c_str(), paths.program.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileA(kNewBuild.c_str(), paths.fresh.c_str(), FALSE));

  std::string commandLine = "\"" + kSwapChild + "\" \"" +
                            scratch.path().substr(0, scratch.path().size() - 1) + "\" " + c.call +
                            " " + c.when;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  ASSERT_TRUE(::CreateProcessA(kSwapChild.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &started));
  const UniqueKernelHandle child(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  ASSERT_EQ(::WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(child.get(), &exitCode);
  EXPECT_EQ(exitCode, c.exitCode);

  // A new copy started before the end finishes the swap on its own.
  const std::string expected = c.program;
  if (expected == "1.1.0") {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousBound;
    while (Exists(paths.fresh) && std::chrono::steady_clock::now() < deadline) ::Sleep(100);
  }
  ASSERT_TRUE(Exists(paths.program));
  EXPECT_EQ(ProductVersionOf(paths.program), expected);
  const SelfTestOutcome started1 =
      SelfTestCopy(paths.program, expected, kGenerousBound, kNeverCancelled);
  EXPECT_TRUE(started1.passed) << started1.what;

  // The next start, once its window is up.
  EXPECT_TRUE(RemoveSelfUpdateLeftovers(paths));
  EXPECT_FALSE(Exists(paths.fresh));
  EXPECT_FALSE(Exists(paths.previous));
  const SelfTestOutcome started2 =
      SelfTestCopy(paths.program, expected, kGenerousBound, kNeverCancelled);
  EXPECT_TRUE(started2.passed) << started2.what;
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, SwapKilledTest,
    testing::Values(
        KillCase{"BeforeKeepingTheOldCopy", "CreateHardLinkA", "before", kKilled, "1.0.0"},
        KillCase{"AfterKeepingTheOldCopy", "CreateHardLinkA", "after", kKilled, "1.0.0"},
        KillCase{"BeforeStartingTheNewCopy", "CreateProcessA", "before", kKilled, "1.0.0"},
        KillCase{"AfterStartingTheNewCopy", "CreateProcessA", "after", kKilled, "1.1.0"},
        KillCase{"BeforeTheRename", "MoveFileExA", "before", kKilled, "1.0.0"},
        KillCase{"AfterTheRename", "MoveFileExA", "after", kKilled, "1.1.0"},
        KillCase{"NotAtAll", "none", "-", 0, "1.1.0"}),
    [](const testing::TestParamInfo<KillCase>& info) { return info.param.name; });

// The old copy is kept as the same file until the next start deletes it.
TEST(Swap, KeepsTheOldCopyBesideTheNewProgram) {
  ScratchDir scratch;
  const SelfUpdatePaths paths = PathsBeside(scratch.path() + "LodestarUpdater.exe");
  ASSERT_TRUE(::CopyFileA(kOldBuild.c_str(), paths.program.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileA(kNewBuild.c_str(), paths.fresh.c_str(), FALSE));
  ASSERT_TRUE(RunSwapStep(SwapStep::kKeepPrevious, paths, 0));
  EXPECT_EQ(ReadFileBytes(paths.previous), ReadFileBytes(kOldBuild));
  ASSERT_TRUE(RunSwapStep(SwapStep::kReplace, paths, 0));
  EXPECT_EQ(ReadFileBytes(paths.program), ReadFileBytes(kNewBuild));
  EXPECT_EQ(ReadFileBytes(paths.previous), ReadFileBytes(kOldBuild));
  EXPECT_FALSE(Exists(paths.fresh));
}

}  // namespace
}  // namespace update
