// The main window as the user meets it: the real skin, the real window and
// its controls, the refresh cycle against the tests' HTTP server, and the
// commands behind clicks and links.
#include "shell/main_frame.h"

#include <windows.h>
#include <objbase.h>
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/build_settings.h"
#include "common/diagnostic_log.h"
#include "core/launcher.h"
#include "core/texts.h"
#include "shell/background_work.h"
#include "shell/control_names.h"
#include "shell/manifest_fetch.h"
#include "update/install/entry_names.h"
#include "update/install/install_journal_win.h"
#include "update/install/working_folders.h"
#include "update/install/zip_reader.h"
#include "update/trust/manifest.h"
#include "update/transfer/manifest_fetch.h"
#include "update/trust/sha256.h"
#include "update/install/staged_install.h"
#include "tests/support/test_support.h"
#include "shell/update_worker.h"
#include "shell/write_resource.h"
#include "tests/support/zip_writer.h"

namespace shell {
namespace {

const std::string kWelcomeMarker = "欢迎";

void PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  while (!done() && ::GetTickCount() - start < timeoutMs) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    ::Sleep(10);
  }
}

void Pump(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

// This test process's own folder for what the stand-in browser records; the
// browsers it starts inherit its name.
const std::string& OpenedFolder() {
  static const std::string folder = [] {
    const std::string unixPath = std::string(std::getenv("LODESTAR_TEST_HTTP_DIR")) + "/opened-" +
                                 std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(ToWinePath(unixPath).c_str(), nullptr);
    ::SetEnvironmentVariableA("LODESTAR_OPENED_DIR", unixPath.c_str());
    return ToWinePath(unixPath);
  }();
  return folder;
}

std::string OpenedLog() { return OpenedFolder() + "\\opened.log"; }

std::string OpenedArgumentCounts() { return OpenedFolder() + "\\opened.argc"; }

// The shell opens a web address with the command registered for its scheme,
// "browser" "%1" as browsers register it; a recorder stands in for the
// browser, so the tests see the arguments the shell's command line gave it.
void RecordOpenedAddresses() {
  const std::string recorder =
      ToWinePath(std::string(std::getenv("LODESTAR_SOURCE_DIR")) + "/tests/shell/record_url.sh");
  const std::string command = "\"" + recorder + "\" \"%1\"";
  for (const char* key : {"http\\shell\\open\\command", "https\\shell\\open\\command"}) {
    HKEY handle;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>(command.size() + 1));
    ::RegCloseKey(handle);
  }
}

// The product's retries with short waits: a stalled server is given up on
// after 1.5 s of silence. The first pause is long enough for a busy machine's
// window to show the retry text before the next attempt replaces it.
update::RetryPolicy QuickRetries() {
  update::RetryPolicy retry;
  retry.pauses = {std::chrono::milliseconds(300), std::chrono::milliseconds(600),
                  std::chrono::milliseconds(1200)};
  retry.stallLimit = std::chrono::milliseconds(1500);
  return retry;
}

// The longest wait for the window's answer a test accepts. A loaded machine
// delays an answer by a few hundred milliseconds at worst; a window that did
// the fetch on its own thread would not answer for as long as the server
// takes: the slow manifest's 4 s between pieces, a failing download's four
// attempts (6 s of 1.5 s stalls and the pauses between them).
constexpr DWORD kLongestAnswerMs = 2500;

// Sends WM_NULL to the window from another thread, over and over, and keeps
// the longest wait for its answer. The window's thread goes on pumping while
// the probe stops, so that its last message is answered.
class ResponsivenessProbe {
 public:
  explicit ResponsivenessProbe(HWND window)
      : thread_([this, window] {
          while (!stop_) {
            const DWORD start = ::GetTickCount();
            DWORD_PTR result = 0;
            if (!::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result)) {
              longestMs_ = 5000;
            }
            longestMs_ = std::max<DWORD>(longestMs_, ::GetTickCount() - start);
            ::Sleep(50);
          }
          finished_ = true;
        }) {}
  ~ResponsivenessProbe() { Stop(); }
  DWORD Stop() {
    stop_ = true;
    PumpUntil([this] { return finished_.load(); }, 10000);
    if (thread_.joinable()) thread_.join();
    return longestMs_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<DWORD> longestMs_{0};
  std::thread thread_;
};

class MainFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The skin comes out of this test program's own resources, as in the
    // product. The toolkit keeps it open until the process ends, which on a
    // loaded machine can be after the next test program started: each one
    // has a folder of its own, and removes those whose programs have ended.
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string skinFolders = std::string(temp) + "lodestar-shell-tests-";
    WIN32_FIND_DATAA found;
    if (HANDLE search = ::FindFirstFileA((skinFolders + "*").c_str(), &found);
        search != INVALID_HANDLE_VALUE) {
      do {
        RemoveTree(std::string(temp) + found.cFileName);
      } while (::FindNextFileA(search, &found));
      ::FindClose(search);
    }
    const std::string skinFolder = skinFolders + std::to_string(::GetCurrentProcessId()) + "\\";
    CreateFolders(skinFolder);
    ASSERT_EQ(WriteResourceToFile(::GetModuleHandleA(nullptr), 111, "ZIPFILE",
                                  skinFolder + "WaypostSkin.zip", false),
              ResourceWrite::kWritten);
    CPaintManagerUI::SetInstance(::GetModuleHandleA(nullptr));
    CPaintManagerUI::SetResourcePath(skinFolder.c_str());
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip("WaypostSkin.zip"));
    ::CoInitialize(nullptr);
    RecordOpenedAddresses();
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    manifestPath_ = std::string("/shell/") + info->name() + "/version.txt";
    manifestUrl_ = std::make_shared<std::string>(TestServerUrl() + manifestPath_);
    // The fetch runs on a thread of its own, which may outlive the test.
    frame_ = new UIMainFrame(worker_, [url = manifestUrl_, key = manifestKey_] {
      return update::FetchManifestFrom(*url, *key);
    });
    SetMainFrame(frame_);
    ASSERT_NE(frame_->Create(nullptr, kMainWindowTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                             WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT),
              nullptr);
    window_ = frame_->GetHWND();
    WriteFileBytes(OpenedLog(), "");
    WriteFileBytes(OpenedArgumentCounts(), "");
  }

  void TearDown() override {
    worker_.CancelAndWait(5000);
    if (::IsWindow(window_)) ::DestroyWindow(window_);
    Pump(50);
    EXPECT_EQ(MainFrame(), nullptr) << "the window object outlived its window";
  }

  void Serve(const std::string& manifest) { ServeFile(manifestPath_.substr(1), manifest); }

  // The refresh cycle for folder, to its end: the manifest, when it has to be
  // fetched, comes back to the window's thread as the window runs.
  void Refresh(const std::string& folder) {
    frame_->launcher().RefreshState(folder);
    PumpUntil([&] { return !frame_->launcher().IsRefreshWaiting(); }, 60000);
    ASSERT_FALSE(frame_->launcher().IsRefreshWaiting()) << "the manifest never came back";
  }

  // A game folder with Wow.exe and the game's launcher (the recording stubs)
  // and, when given, an installed addon of that version.
  std::string MakeGameFolder(const char* installedVersion) {
    const std::string folder = game_.path() + "魔兽世界\\";
    CreateFolders(folder);
    for (const char* program : {"Wow.exe", "World of Warcraft Launcher.exe"}) {
      ::CopyFileA(
          ToWinePath(std::string(std::getenv("LODESTAR_BINARY_DIR")) + "/tools/stubs/" + program)
              .c_str(),
          (folder + program).c_str(), FALSE);
    }
    if (installedVersion != nullptr) {
      CreateFolders(folder + "Interface\\AddOns\\Lodestar");
      WriteFileBytes(folder + "Interface\\AddOns\\Lodestar\\Lodestar.toc",
                     std::string("## Title: Lodestar\n## Version: ") + installedVersion + "\n");
    }
    return folder;
  }

  // Starts an update of folder (installed 1.0, manifest 2.0) whose package
  // trickles in for a few seconds.
  void StartSlowUpdate(const std::string& folder) {
    const std::string package = game_.path() + "slow.zip";
    const std::string noise = NoiseBytes(96 * 1024, 7);
    ASSERT_TRUE(WriteMinizipArchive(package, {{"Lodestar/Lodestar.toc", "## Version: 2.0\n", 0},
                                              {"Lodestar/pad.bin", noise, 0}}));
    const std::string served = manifestPath_.substr(1, manifestPath_.rfind('/')) + "slow.zip";
    ServeFile(served, ReadFileBytes(package));
    Serve("{\"Version\":\"2.0\",\"FileName\":\"slow.zip\",\"DownloadLink\":\"" + TestServerUrl() +
          "/slow/100/" + served + "\"}");
    Refresh(folder);
    ASSERT_TRUE(frame_->state().updateNeeded);
    Raise("click", Control(kBtnLaunch));
    ASSERT_TRUE(worker_.IsRunning());
    Pump(300);
  }

  CControlUI* Control(const char* name) { return frame_->m_PaintManager.FindControl(name); }
  std::string Text(const char* name) { return Control(name)->GetText(); }
  CProgressUI* Bar() {
    return static_cast<CProgressUI*>(Control(kPbDownload)->GetInterface("Progress"));
  }

  void Raise(const char* type, CControlUI* sender, WPARAM wParam = 0) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.wParam = wParam;
    frame_->Notify(msg);
  }

  std::string WaitForOpened(DWORD timeoutMs = 5000) {
    std::string opened;
    PumpUntil([&] { return !(opened = ReadFileBytes(OpenedLog())).empty(); }, timeoutMs);
    return opened;
  }

  UpdateWorker worker_{QuickRetries()};
  UIMainFrame* frame_ = nullptr;
  HWND window_ = nullptr;
  std::string manifestPath_;
  // Where the window fetches the manifest; a test may name a slower route
  // before its first refresh.
  std::shared_ptr<std::string> manifestUrl_;
  // The publisher key the fetch checks against; none unless a test sets one.
  std::shared_ptr<std::string> manifestKey_ = std::make_shared<std::string>();
  ScratchDir game_;
};

TEST_F(MainFrameTest, StartsWithTheFormsTexts) {
  EXPECT_EQ(Text(kLblTips), "提示信息：");
  EXPECT_EQ(Text(kLblWowPath), "请设置魔兽世界安装路径");
  EXPECT_EQ(Text(kLblVersion), "版本号：未安装");
  EXPECT_NE(Text(kTxtUpdate).find(kWelcomeMarker), std::string::npos);
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Bar()->GetValue(), 0);
  EXPECT_EQ(Bar()->GetMaxValue(), 100);
  RECT rc;
  ::GetWindowRect(window_, &rc);
  EXPECT_EQ(rc.right - rc.left, 716);
  EXPECT_EQ(rc.bottom - rc.top, 459);
}

TEST_F(MainFrameTest, FolderWithoutTheGameAsksForThePath) {
  Serve(R"({"Version":"2.0","ChangeLog":"x"})");
  Refresh(game_.path());
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblWowPath), "请设置魔兽世界安装路径");
  EXPECT_EQ(Text(kLblTips), "未找到魔兽世界");
  EXPECT_EQ(frame_->state().gameDirectory, "");
  EXPECT_NE(Text(kTxtUpdate).find(kWelcomeMarker), std::string::npos);
  EXPECT_EQ(CountRequests(manifestPath_), 0);
}

TEST_F(MainFrameTest, UnreachableManifestIsANetworkFailure) {
  const std::string folder = MakeGameFolder("1.0");
  Refresh(folder);
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblWowPath), folder);
  EXPECT_EQ(Text(kLblTips), "网络连接失败，请重试！");
  EXPECT_EQ(Text(kLblVersion), "版本号：未安装");
  EXPECT_NE(Text(kTxtUpdate).find(kWelcomeMarker), std::string::npos);
  EXPECT_FALSE(frame_->state().updateNeeded);
}

TEST_F(MainFrameTest, NewerVersionOffersTheUpdate) {
  Serve("{\"Version\":\"1.10\",\"ChangeLog\":\"<p>修复了组队问题</p>\"}");
  const std::string folder = MakeGameFolder("1.9");
  Refresh(folder);
  EXPECT_EQ(Text(kLblTips), "发现新版本1.10，请点击运行更新插件");
  EXPECT_TRUE(frame_->state().updateNeeded);
  EXPECT_EQ(Text(kLblVersion), "当前版本：1.9");
  EXPECT_EQ(Text(kTxtUpdate), "<p>修复了组队问题</p>");
  EXPECT_EQ(Bar()->GetValue(), 0);
  EXPECT_EQ(Text(kLblWowPath), folder);
}

TEST_F(MainFrameTest, SameVersionIsUpToDateWithAFullBar) {
  Serve(R"({"Version":"1.10","ChangeLog":""})");
  Refresh(MakeGameFolder("1.10"));
  EXPECT_EQ(Text(kLblTips), "当前为最新版本，点击开始运行启动游戏");
  EXPECT_FALSE(frame_->state().updateNeeded);
  EXPECT_EQ(Bar()->GetMaxValue(), 100);
  EXPECT_EQ(Bar()->GetValue(), 100);
  EXPECT_EQ(Text(kLblVersion), "当前版本：1.10");
  EXPECT_EQ(Text(kTxtUpdate), "");
}

TEST_F(MainFrameTest, AnInterruptedInstallIsPutBackOffTheWindowsThreadBeforeTheCheck) {
  Serve(R"({"Version":"2.0","ChangeLog":""})");
  const std::string folder = MakeGameFolder("1.0");
  const std::string addons = folder + "Interface\\AddOns\\";
  const std::string installedToc = ReadFileBytes(addons + "Lodestar\\Lodestar.toc");
  // An update to 2.0 killed in its swap: 1.0, with files of the player's own,
  // moved aside, 2.0 moved in, the journal saying "swap".
  for (int i = 0; i < 200; ++i) {
    WriteFileBytes(addons + "Lodestar\\saved" + std::to_string(i) + ".lua", "-- mine");
  }
  {
    update::InstallJournal journal;
    ASSERT_EQ(journal.Open(addons, true), update::InstallJournal::OpenResult::kOpened);
    update::JournalRecord record;
    record.replacedFolders = {"Lodestar"};
    record.swapping = true;
    ASSERT_TRUE(journal.Write(record));
  }
  const std::string replaced = addons + update::kBackupFolderName + "\\";
  CreateFolders(replaced);
  ASSERT_TRUE(::MoveFileExA((addons + "Lodestar").c_str(), (replaced + "Lodestar").c_str(), 0));
  const std::string staged = addons + update::kStagingFolderName + "\\Lodestar";
  CreateFolders(staged);
  WriteFileBytes(staged + "\\Lodestar.toc", "## Version: 2.0\n");
  ASSERT_TRUE(::MoveFileExA(staged.c_str(), (addons + "Lodestar").c_str(), 0));

  frame_->launcher().RefreshState(folder);

  // Its end comes back as a task for this thread, which has not run yet: the
  // folder is put back elsewhere, the button off meanwhile.
  EXPECT_TRUE(frame_->launcher().IsRecovering());
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblTips), "正在恢复插件，请稍后");
  PumpUntil([&] { return !frame_->launcher().IsRefreshWaiting(); }, 60000);
  EXPECT_FALSE(frame_->launcher().IsRecovering());
  EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\Lodestar.toc"), installedToc);
  EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\saved199.lua"), "-- mine");
  EXPECT_FALSE(update::HasInstallJournal(addons));
  EXPECT_EQ(Text(kLblTips), "发现新版本2.0，请点击运行更新插件");
  EXPECT_EQ(Text(kLblVersion), "当前版本：1.0");
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
}

// An update to 2.0 of the folder's 1.0 killed in its swap: 1.0 moved aside,
// 2.0 moved in, the journal (given) saying "swap".
void LeaveAHalfSwappedAddon(const std::string& addons, const std::string& journal) {
  const std::string replaced = addons + update::kBackupFolderName + "\\";
  CreateFolders(replaced);
  ASSERT_TRUE(::MoveFileExA((addons + "Lodestar").c_str(), (replaced + "Lodestar").c_str(), 0));
  CreateFolders(addons + "Lodestar");
  ASSERT_TRUE(WriteFileBytes(addons + "Lodestar\\Lodestar.toc", "## Version: 2.0\n"));
  CreateFolders(addons + update::kStagingFolderName);
  ASSERT_TRUE(WriteFileBytes(addons + update::kJournalFileName, journal));
}

struct UnrecoverableFolder {
  const char* name;
  const char* journalHeader;
  // A file where the new Lodestar would go back: the put-back fails.
  bool inTheWay;
};

class UnrecoverableFolderTest : public MainFrameTest,
                                public ::testing::WithParamInterface<UnrecoverableFolder> {};

// A folder that cannot be put back whole is not read: the status line says
// that it needs attention, 开始运行 starts the game and no package is fetched;
// the next refresh tries again.
TEST_P(UnrecoverableFolderTest, SaysSoAndTheButtonStillStartsTheGame) {
  const UnrecoverableFolder& c = GetParam();
  const std::string folder = MakeGameFolder("1.0");
  const std::string addons = folder + "Interface\\AddOns\\";
  const std::string installedToc = ReadFileBytes(addons + "Lodestar\\Lodestar.toc");
  LeaveAHalfSwappedAddon(addons, std::string(c.journalHeader) +
                                     "\npackage Lodestar.zip\nreplace-folder Lodestar\nswap\n");
  const std::string obstacle = addons + update::kStagingFolderName + "\\Lodestar";
  if (c.inTheWay) {
    ASSERT_TRUE(WriteFileBytes(obstacle, "in the way"));
  }
  const std::string package = manifestPath_.substr(0, manifestPath_.rfind('/')) + "/Lodestar.zip";
  ServeFile(package.substr(1), NoiseBytes(1024, 5));
  Serve("{\"Version\":\"2.1\",\"FileName\":\"Lodestar.zip\",\"DownloadLink\":\"" + TestServerUrl() +
        package + "\"}");
  const std::string journal = ReadFileBytes(addons + update::kJournalFileName);
  // Nothing is moved, and the journal stays for the next start.
  const auto expectHalfSwapped = [&] {
    EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\Lodestar.toc"), "## Version: 2.0\n");
    EXPECT_EQ(ReadFileBytes(addons + update::kBackupFolderName + "\\Lodestar\\Lodestar.toc"),
              installedToc);
    EXPECT_EQ(ReadFileBytes(addons + update::kJournalFileName), journal);
  };

  Refresh(folder);

  EXPECT_FALSE(frame_->launcher().IsRecovering());
  EXPECT_EQ(Text(kLblTips), "插件文件夹异常，请检查");
  EXPECT_EQ(Text(kLblVersion), "版本号：未安装") << "the half-swapped addon was read";
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_FALSE(frame_->state().updateNeeded);
  Raise("click", Control(kBtnLaunch));
  std::string started;
  PumpUntil([&] { return !(started = ReadFileBytes(folder + "Wow.exe.started")).empty(); }, 10000);
  EXPECT_FALSE(started.empty()) << "开始运行 did not start the game";
  EXPECT_FALSE(worker_.IsRunning());
  EXPECT_EQ(CountRequests(package), 0);
  expectHalfSwapped();

  // The next refresh tries again: once the obstacle is gone it puts 1.0 back.
  if (c.inTheWay) {
    ASSERT_TRUE(::DeleteFileA(obstacle.c_str()));
  }
  Refresh(folder);
  if (c.inTheWay) {
    EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\Lodestar.toc"), installedToc);
    EXPECT_EQ(Text(kLblTips), "发现新版本2.1，请点击运行更新插件");
    EXPECT_EQ(Text(kLblVersion), "当前版本：1.0");
  } else {
    EXPECT_EQ(Text(kLblTips), "插件文件夹异常，请检查");
    expectHalfSwapped();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnrecoverableFolderTest,
    ::testing::Values(UnrecoverableFolder{"put_back_fails", "Lodestar install journal 2", true},
                      UnrecoverableFolder{"journal_of_a_newer_updater",
                                          "Lodestar install journal 9", false}),
    [](const ::testing::TestParamInfo<UnrecoverableFolder>& info) {
      return std::string(info.param.name);
    });

TEST_F(MainFrameTest, AFinishedInstallIsCheckedOffTheWindowsThreadWithTheButtonOn) {
  Serve(R"({"Version":"2.0","ChangeLog":""})");
  const std::string folder = MakeGameFolder("1.0");
  const std::string addons = folder + "Interface\\AddOns\\";
  const std::string installedToc = ReadFileBytes(addons + "Lodestar\\Lodestar.toc");
  // An update to 2.0 finished: 1.0 waits in the backup folder for the check.
  std::vector<MinizipEntry> entries = {{"Lodestar/Lodestar.toc", "## Version: 2.0\n", 0}};
  for (int i = 0; i < 200; ++i) {
    entries.push_back({"Lodestar/part" + std::to_string(i) + ".lua", "-- 2.0\n", 0});
  }
  ASSERT_TRUE(WriteMinizipArchive(addons + "Lodestar.zip", entries));
  {
    update::InstallJournal journal;
    ASSERT_EQ(journal.Open(addons, true), update::InstallJournal::OpenResult::kOpened);
    ASSERT_EQ(update::InstallPackage(addons + "Lodestar.zip", addons, journal, std::atomic<bool>{}),
              update::InstallResult::kInstalled);
  }
  // Then a power cut: a file the system had not written out reads back empty.
  WriteFileBytes(addons + "Lodestar\\part199.lua", "");

  frame_->launcher().RefreshState(folder);

  // Its end comes back as a task for this thread, which has not run yet: the
  // new addon is described meanwhile, and the button never goes off.
  EXPECT_TRUE(frame_->launcher().IsCheckingInstall());
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  PumpUntil([&] { return !frame_->launcher().IsCheckingInstall(); }, 60000);
  PumpUntil([&] { return Text(kLblTips) == "发现新版本2.0，请点击运行更新插件"; }, 10000);
  EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\Lodestar.toc"), installedToc);
  EXPECT_FALSE(update::HasInstallJournal(addons));
  EXPECT_EQ(Text(kLblTips), "发现新版本2.0，请点击运行更新插件");
  EXPECT_EQ(Text(kLblVersion), "当前版本：1.0");
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
}

TEST_F(MainFrameTest, ManifestIsFetchedOncePerRunOnceItArrived) {
  const std::string folder = MakeGameFolder(nullptr);
  Refresh(folder);
  EXPECT_EQ(Text(kLblTips), "网络连接失败，请重试！");
  Serve(R"({"Version":"1.0"})");
  Refresh(folder);
  Refresh(folder);
  Refresh(folder);
  EXPECT_EQ(CountRequests(manifestPath_), 2);
  EXPECT_EQ(Text(kLblVersion), "当前版本：未安装");
  EXPECT_TRUE(frame_->state().updateNeeded);
}

// A file that make_signed_manifests.py wrote at build time.
std::string SignedFile(const std::string& name) {
  return ReadFileBytes(ToWinePath(std::string(std::getenv("LODESTAR_BINARY_DIR")) +
                                  "/tests/update/transfer/signed/" + name));
}

struct ManifestAddressCase {
  const char* name;
  const char* first;  // "refused", or the signed case the first address serves
};

class ManifestFromTheSecondAddress : public MainFrameTest,
                                     public testing::WithParamInterface<ManifestAddressCase> {};

// The build setting names two addresses, each with its signature beside it,
// on servers of their own; the first gives no manifest that counts.
TEST_P(ManifestFromTheSecondAddress, OffersTheUpdateWithinTheCheck) {
  const std::string folderName = std::string("shell-second-") + GetParam().name;
  std::string first = "http://127.0.0.1:1/" + folderName + "/version.txt";
  if (std::string(GetParam().first) != "refused") {
    ServeFile(folderName + "/first.txt", SignedFile(std::string(GetParam().first) + ".txt"));
    ServeFile(folderName + "/first.txt.sig",
              SignedFile(std::string(GetParam().first) + ".txt.sig"));
    first = TestServerUrl() + "/" + folderName + "/first.txt";
  }
  ServeFile(folderName + "/second.txt", SignedFile("signed.txt"));
  ServeFile(folderName + "/second.txt.sig", SignedFile("signed.txt.sig"));
  *manifestUrl_ = first + " " + TestMirrorServerUrl(2) + "/" + folderName + "/second.txt";
  *manifestKey_ = SignedFile("publisher.pub");
  const std::string folder = MakeGameFolder("1.0");
  const auto started = std::chrono::steady_clock::now();
  Refresh(folder);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(Text(kLblTips), "发现新版本2.1.0，请点击运行更新插件");
  EXPECT_TRUE(frame_->state().updateNeeded);
  // Within the check's bound, and the first address's failure costs no retry
  // of it: a click in the 2 s grace still gets the update.
  EXPECT_LT(took, update::kManifestCheckTime);
  EXPECT_LT(took, core::kLaunchGrace);
  EXPECT_EQ(CountRequests("/" + folderName + "/second.txt.sig"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestFromTheSecondAddress,
                         testing::Values(ManifestAddressCase{"refused", "refused"},
                                         ManifestAddressCase{"wrong_signature",
                                                             "changed_after_signing"}),
                         [](const testing::TestParamInfo<ManifestAddressCase>& info) {
                           return std::string(info.param.name);
                         });

// A manifest that the slow route sends in two pieces: its change log fills
// more than the first piece.
std::string SlowlyServedManifest(const std::string& version, std::string* changeLog) {
  *changeLog = "<p>" + std::string(6000, 'x') + "</p>";
  return "{\"Version\":\"" + version + "\",\"ChangeLog\":\"" + *changeLog + "\"}";
}

TEST_F(MainFrameTest, AClickWhileASlowManifestComesStartsTheGameWhenTheGraceEnds) {
  std::string changeLog;
  Serve(SlowlyServedManifest("1.10", &changeLog));
  // Two pieces 4 s apart: the answer comes well after the grace.
  const std::string route = "/slow/4000" + manifestPath_;
  *manifestUrl_ = TestServerUrl() + route;
  const std::string folder = MakeGameFolder("1.9");
  ResponsivenessProbe probe(window_);

  frame_->launcher().RefreshState(folder);

  // Waiting: the folder shown, the check announced, the button usable.
  EXPECT_TRUE(frame_->launcher().IsRefreshWaiting());
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblWowPath), folder);
  EXPECT_EQ(Text(kLblTips), "正在检查更新…");
  Raise("click", Control(kBtnLaunch));
  EXPECT_TRUE(frame_->launcher().IsLaunchRemembered());
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());

  PumpUntil([&] { return !frame_->launcher().IsLaunchRemembered(); }, 30000);
  EXPECT_FALSE(frame_->launcher().IsLaunchRemembered());
  EXPECT_TRUE(frame_->launcher().IsRefreshWaiting())
      << "the answer came first: the manifest must come slower than the grace";
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  std::string started;
  PumpUntil([&] { return !(started = ReadFileBytes(folder + "Wow.exe.started")).empty(); }, 30000);
  EXPECT_FALSE(started.empty()) << "the game did not start when the grace ended";

  PumpUntil([&] { return !frame_->launcher().IsRefreshWaiting(); }, 60000);
  EXPECT_LT(probe.Stop(), kLongestAnswerMs)
      << "the window stopped answering while the manifest came";
  Pump(500);
  // The late answer describes the folder as the refresh always did, and
  // starts nothing.
  EXPECT_FALSE(worker_.IsRunning());
  EXPECT_EQ(ReadFileBytes(folder + "Wow.exe.started"), started);
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblTips), "发现新版本1.10，请点击运行更新插件");
  EXPECT_EQ(Text(kLblVersion), "当前版本：1.9");
  EXPECT_EQ(Text(kTxtUpdate), changeLog);
  EXPECT_EQ(Text(kLblWowPath), folder);
  EXPECT_EQ(Bar()->GetValue(), 0);
  EXPECT_TRUE(frame_->state().updateNeeded);
  EXPECT_EQ(CountRequests(route), 1);
}

TEST_F(MainFrameTest, AClickWhileTheManifestComesIsDecidedByAnAnswerWithinTheGrace) {
  // One piece, after 300 ms: well within the grace. It offers an update whose
  // package cannot be fetched, so the run that starts ends at once.
  Serve(R"({"Version":"2.0","FileName":"Lodestar.zip","DownloadLink":"http://127.0.0.1:1/x.zip"})");
  *manifestUrl_ = TestServerUrl() + "/slow/300" + manifestPath_;
  const std::string folder = MakeGameFolder("1.0");

  frame_->launcher().RefreshState(folder);
  ASSERT_TRUE(frame_->launcher().IsRefreshWaiting());
  Raise("click", Control(kBtnLaunch));
  PumpUntil([&] { return !frame_->launcher().IsRefreshWaiting(); }, 30000);

  // The refresh ended with the offer; only the update run reports the network.
  PumpUntil([&] { return !worker_.IsRunning(); }, 60000);
  Pump(300);
  EXPECT_EQ(Text(kLblTips), "网络连接失败，请重试！");
  EXPECT_TRUE(ReadFileBytes(folder + "Wow.exe.started").empty())
      << "the game started although the answer offered an update";
}

TEST_F(MainFrameTest, ClosingTheWindowWhileTheManifestComesDropsTheAnswer) {
  std::string changeLog;
  Serve(SlowlyServedManifest("2.0", &changeLog));
  // Two pieces 10 s apart.
  const std::string route = "/slow/10000" + manifestPath_;
  *manifestUrl_ = TestServerUrl() + route;
  frame_->launcher().RefreshState(MakeGameFolder("1.0"));
  ASSERT_TRUE(frame_->launcher().IsRefreshWaiting());

  const DWORD closing = ::GetTickCount();
  ::SendMessageA(window_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(window_));
  // Gone at once, even on a loaded machine, not once the answer is in 10 s on.
  EXPECT_LT(::GetTickCount() - closing, 5000u);
  EXPECT_EQ(MainFrame(), nullptr);

  // The answer still comes, for a window that is gone.
  PumpUntil([] { return !IsBackgroundWorkRunning(); }, 60000);
  EXPECT_FALSE(IsBackgroundWorkRunning());
  Pump(300);
  EXPECT_EQ(CountRequests(route), 1);
}

TEST_F(MainFrameTest, LaunchWithNothingToUpdateStartsTheGame) {
  Serve(R"({"Version":"1.0"})");
  const std::string folder = MakeGameFolder("1.0");
  Refresh(folder);
  ASSERT_FALSE(frame_->state().updateNeeded);
  // Control names match ignoring letter case.
  Control(kBtnLaunch)->SetName("BTNlaunch");
  Raise("click", Control("BTNlaunch"));
  std::string started;
  PumpUntil([&] { return !(started = ReadFileBytes(folder + "Wow.exe.started")).empty(); }, 10000);
  EXPECT_FALSE(started.empty()) << "Wow.exe did not start";
  EXPECT_TRUE(::IsWindow(window_));
}

TEST_F(MainFrameTest, UpdateRunsThroughTheWindowThenTheNextClickStartsTheGame) {
  const std::string folder = MakeGameFolder("1.0");
  const std::string media = NoiseBytes(256 * 1024, 12345);
  const std::string package = game_.path() + "Lodestar-2.0.zip";
  ASSERT_TRUE(WriteMinizipArchive(package, {{"Lodestar/Lodestar.toc", "## Version: 2.0\n", 0},
                                            {"Lodestar/media.bin", media, 0}}));
  const std::string served = manifestPath_.substr(1, manifestPath_.rfind('/')) + "Lodestar-2.0.zip";
  ServeFile(served, ReadFileBytes(package));
  // The body trickles, so the bar has to move through values between the ends.
  Serve("{\"Version\":\"2.0\",\"FileName\":\"Lodestar-2.0.zip\",\"DownloadLink\":\"" +
        TestServerUrl() + "/slow/10/" + served + "\"}");
  Refresh(folder);
  ASSERT_TRUE(frame_->state().updateNeeded);

  Raise("click", Control(kBtnLaunch));
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());
  // A path choice while the worker runs neither brings the button back nor
  // lets a second click start another worker.
  Refresh(folder);
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());
  Raise("click", Control(kBtnLaunch));
  bool sawUpdating = false, sawMidway = false, sawStarting = false, enabledMeanwhile = false;
  PumpUntil(
      [&] {
        const std::string tips = Text(kLblTips);
        sawUpdating |= tips == "更新中，请稍后";
        sawStarting |= tips == "更新完成，启动游戏中";
        sawMidway |= Bar()->GetValue() > 0 && Bar()->GetValue() < Bar()->GetMaxValue();
        const bool done = tips == "点击开始运行启动游戏";
        enabledMeanwhile |= !done && Control(kBtnLaunch)->IsEnabled();
        return done;
      },
      60000);
  EXPECT_TRUE(sawUpdating);
  EXPECT_TRUE(sawMidway) << "the bar never showed a value between its ends";
  EXPECT_TRUE(sawStarting);
  EXPECT_FALSE(enabledMeanwhile) << "the button came back before the update ended";
  EXPECT_EQ(Text(kLblTips), "点击开始运行启动游戏");
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblVersion), "当前版本：2.0");
  EXPECT_EQ(Bar()->GetMaxValue(), static_cast<int>(ReadFileBytes(package).size()));
  EXPECT_EQ(Bar()->GetValue(), Bar()->GetMaxValue());
  EXPECT_FALSE(frame_->state().updateNeeded);
  EXPECT_EQ(ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\media.bin"), media);
  EXPECT_EQ(ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\Lodestar.toc"),
            "## Version: 2.0\n");
  EXPECT_EQ(::GetFileAttributesA((folder + "Interface\\AddOns\\Lodestar-2.0.zip").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadFileBytes(folder + "World of Warcraft Launcher.exe.started").empty(), false);
  EXPECT_TRUE(ReadFileBytes(folder + "Wow.exe.started").empty());

  Raise("click", Control(kBtnLaunch));
  std::string started;
  PumpUntil([&] { return !(started = ReadFileBytes(folder + "Wow.exe.started")).empty(); }, 10000);
  EXPECT_FALSE(started.empty()) << "the click after the update did not start Wow.exe";
  EXPECT_EQ(CountRequests("/slow/10/" + served), 1);
}

TEST_F(MainFrameTest, AnUpdateWhoseLauncherIsMissingSaysSoAndTheNextClickStartsTheGame) {
  const std::string folder = MakeGameFolder("1.0");
  ASSERT_TRUE(::DeleteFileA((folder + "World of Warcraft Launcher.exe").c_str()));
  const std::string package = game_.path() + "Lodestar-2.0.zip";
  ASSERT_TRUE(WriteMinizipArchive(package, {{"Lodestar/Lodestar.toc", "## Version: 2.0\n", 0}}));
  const std::string served = manifestPath_.substr(1, manifestPath_.rfind('/')) + "Lodestar-2.0.zip";
  ServeFile(served, ReadFileBytes(package));
  Serve("{\"Version\":\"2.0\",\"FileName\":\"Lodestar-2.0.zip\",\"DownloadLink\":\"" +
        TestServerUrl() + "/" + served + "\"}");
  Refresh(folder);
  ASSERT_TRUE(frame_->state().updateNeeded);

  Raise("click", Control(kBtnLaunch));
  PumpUntil([&] { return !worker_.IsRunning(); }, 60000);
  Pump(300);
  EXPECT_EQ(Text(kLblTips), "未找到魔兽世界");
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  // The update stays installed.
  EXPECT_EQ(Text(kLblVersion), "当前版本：2.0");
  EXPECT_FALSE(frame_->state().updateNeeded);
  EXPECT_EQ(ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\Lodestar.toc"),
            "## Version: 2.0\n");
  // Nothing replaces the text once the launcher's pause would be over.
  Pump(static_cast<DWORD>(core::kLauncherPause.count()) + 1000);
  EXPECT_EQ(Text(kLblTips), "未找到魔兽世界");

  Raise("click", Control(kBtnLaunch));
  std::string started;
  PumpUntil([&] { return !(started = ReadFileBytes(folder + "Wow.exe.started")).empty(); }, 10000);
  EXPECT_FALSE(started.empty()) << "the click after the update did not start Wow.exe";
  EXPECT_FALSE(worker_.IsRunning());
}

// Wow.exe as the click finds it, after the refresh found it in place.
struct UnstartableGame {
  const char* name;
  const char* bytes;  // what Wow.exe holds by then; null: it is gone
};

class UnstartableGameTest : public MainFrameTest,
                            public ::testing::WithParamInterface<UnstartableGame> {};

TEST_P(UnstartableGameTest, TheClickSaysTheGameWasNotFoundAndLogsWhy) {
  Serve(R"({"Version":"1.0"})");
  const std::string folder = MakeGameFolder("1.0");
  Refresh(folder);
  ASSERT_EQ(Text(kLblTips), "当前为最新版本，点击开始运行启动游戏");
  if (GetParam().bytes != nullptr) {
    ASSERT_TRUE(WriteFileBytes(folder + "Wow.exe", GetParam().bytes));
  } else {
    ASSERT_TRUE(::DeleteFileA((folder + "Wow.exe").c_str()));
  }
  common::StartDiagnosticLog(game_.path());

  Raise("click", Control(kBtnLaunch));

  const std::string log = ReadFileBytes(game_.path() + common::kDiagnosticLogName);
  common::StartDiagnosticLog("");
  EXPECT_EQ(Text(kLblTips), "未找到魔兽世界");
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_TRUE(::IsWindow(window_));
  EXPECT_NE(log.find("] start " + folder + "Wow.exe : shell error "), std::string::npos) << log;
  EXPECT_NE(log.find("] status 未找到魔兽世界"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Games, UnstartableGameTest,
                         ::testing::Values(UnstartableGame{"missing", nullptr},
                                           UnstartableGame{"not_a_program", "MZ not a program"}),
                         [](const ::testing::TestParamInfo<UnstartableGame>& info) {
                           return std::string(info.param.name);
                         });

struct FlakyUpdate {
  const char* name;
  const char* faults;  // the package server's, see tests/support/http_server.py
  bool updated;
  int requests;
  int restarts;    // attempts that start the file over, and so the bar
  double maxSent;  // bytes the server sent in all, in package sizes
};

class FlakyUpdateTest : public MainFrameTest, public ::testing::WithParamInterface<FlakyUpdate> {};

// An update over an unsteady network, through the window: either the whole
// new version is installed or the failure text comes back with the button and
// the installed addon as it was; the window answers all the while.
TEST_P(FlakyUpdateTest, InstallsOneWholeVersionOrNothing) {
  const FlakyUpdate& c = GetParam();
  const std::string folder = MakeGameFolder("1.0");
  CreateFolders(folder + "Interface\\AddOns\\Lodestar");
  WriteFileBytes(folder + "Interface\\AddOns\\Lodestar\\media.bin", "installed");
  const std::string first = NoiseBytes(256 * 1024, 1), second = NoiseBytes(256 * 1024, 2);
  // A name of this run's own: the server counts answers per path.
  const std::string dir = manifestPath_.substr(1, manifestPath_.rfind('/'));
  const std::string name = "Lodestar-2.0-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(::GetTickCount()) + ".zip";
  for (const auto& [suffix, media] : {std::pair<const char*, const std::string*>{"", &first},
                                      std::pair<const char*, const std::string*>{".v2", &second}}) {
    const std::string package = game_.path() + "package" + suffix + ".zip";
    ASSERT_TRUE(WriteMinizipArchive(package, {{"Lodestar/Lodestar.toc", "## Version: 2.0\n", 0},
                                              {"Lodestar/media.bin", *media, 0}}));
    ServeFile(dir + name + suffix, ReadFileBytes(package));
  }
  const double size = static_cast<double>(ReadFileBytes(game_.path() + "package.zip").size());
  const std::string served = std::string("/flaky/") + c.faults + "/" + dir + name;
  Serve("{\"Version\":\"2.0\",\"FileName\":\"Lodestar-2.0.zip\",\"DownloadLink\":\"" +
        TestServerUrl() + served + "\"}");
  Refresh(folder);
  ASSERT_TRUE(frame_->state().updateNeeded);
  const auto before = ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\Lodestar.toc");

  ResponsivenessProbe probe(window_);
  Raise("click", Control(kBtnLaunch));
  bool sawRetrying = false;
  int barWentBack = 0;
  int lastValue = 0, lastMaximum = 0;
  const char* end = c.updated ? "点击开始运行启动游戏" : "网络连接失败，请重试！";
  PumpUntil(
      [&] {
        const std::string tips = Text(kLblTips);
        sawRetrying |= tips == core::kRetrying;
        if (Bar()->GetMaxValue() == lastMaximum && Bar()->GetValue() < lastValue) ++barWentBack;
        lastValue = Bar()->GetValue();
        lastMaximum = Bar()->GetMaxValue();
        return tips == end && Control(kBtnLaunch)->IsEnabled();
      },
      60000);
  EXPECT_LT(probe.Stop(), kLongestAnswerMs) << "the window stopped answering";
  EXPECT_EQ(Text(kLblTips), end);
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(sawRetrying, c.requests > 1);
  // Within one attempt the bar only moves forward.
  EXPECT_LE(barWentBack, c.restarts);
  const std::string media = ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\media.bin");
  if (c.updated) {
    EXPECT_TRUE(media == (std::string(c.name) == "changed" ? second : first))
        << "the installed file is not one version whole";
    EXPECT_EQ(Text(kLblVersion), "当前版本：2.0");
  } else {
    EXPECT_EQ(media, "installed");
    EXPECT_EQ(ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\Lodestar.toc"), before);
    EXPECT_TRUE(frame_->state().updateNeeded);
  }
  EXPECT_EQ(::GetFileAttributesA((folder + "Interface\\AddOns\\Lodestar-2.0.zip").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(CountRequests(served), c.requests);
  EXPECT_LE(BytesSent(served) / size, c.maxSent);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlakyUpdateTest,
    ::testing::Values(FlakyUpdate{"cut_once", "cutpct=50", true, 2, 0, 1.1},
                      FlakyUpdate{"no_ranges", "cutpct=50,range=ignore", true, 2, 1, 1.51},
                      FlakyUpdate{"changed", "cutpct=50,swap=1", true, 2, 1, 1.51},
                      FlakyUpdate{"cut_always", "cutpct=10,times=all", false, 4, 0, 0.41},
                      FlakyUpdate{"stall_always", "cutpct=10,stall=3000,times=all", false, 4, 0,
                                  0.41},
                      FlakyUpdate{"not_found", "fail=404,times=all", false, 1, 0, 0.0}),
    [](const ::testing::TestParamInfo<FlakyUpdate>& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, ClosingTheWindowDuringRetriesEndsTheUpdateAtOnce) {
  const std::string folder = MakeGameFolder("1.0");
  const std::string dir = manifestPath_.substr(1, manifestPath_.rfind('/'));
  ServeFile(dir + "Lodestar-2.0.zip", NoiseBytes(64 * 1024, 3));
  // Each answer falls silent for far longer than the window may take to close.
  Serve("{\"Version\":\"2.0\",\"FileName\":\"Lodestar-2.0.zip\",\"DownloadLink\":\"" +
        TestServerUrl() + "/flaky/cut=1000,stall=30000,times=all/" + dir + "Lodestar-2.0.zip\"}");
  Refresh(folder);
  ASSERT_TRUE(frame_->state().updateNeeded);
  Raise("click", Control(kBtnLaunch));
  PumpUntil([&] { return Text(kLblTips) == core::kRetrying; }, 10000);
  ASSERT_EQ(Text(kLblTips), core::kRetrying);
  ::SendMessageA(window_, WM_CLOSE, 0, 0);
  const DWORD closed = ::GetTickCount();
  PumpUntil([&] { return !worker_.IsRunning(); }, 30000);
  EXPECT_FALSE(worker_.IsRunning());
  // At once, even on a loaded machine; a run that went on with its attempts
  // would take their stalls and pauses, over 6 s.
  EXPECT_LT(::GetTickCount() - closed, 3000u);
  EXPECT_EQ(::GetFileAttributesA((folder + "Interface\\AddOns\\Lodestar-2.0.zip").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST_F(MainFrameTest, FolderWithoutTheGameChosenMidUpdateKeepsTheButtonOffToTheEnd) {
  const std::string folder = MakeGameFolder("1.0");
  StartSlowUpdate(folder);
  ScratchDir empty;
  Refresh(empty.path());
  ASSERT_TRUE(frame_->state().gameDirectory.empty());
  PumpUntil([&] { return !worker_.IsRunning(); }, 60000);
  Pump(300);
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(Text(kLblTips), "未找到魔兽世界");
  EXPECT_NE(Text(kLblVersion), "当前版本：2.0");
  // The update itself went into the folder it started on.
  EXPECT_EQ(ReadFileBytes(folder + "Interface\\AddOns\\Lodestar\\Lodestar.toc"),
            "## Version: 2.0\n");
  // Even a click that reaches the button starts nothing.
  Raise("click", Control(kBtnLaunch));
  EXPECT_FALSE(worker_.IsRunning());
  Pump(500);
  EXPECT_TRUE(ReadFileBytes(folder + "Wow.exe.started").empty());
}

TEST_F(MainFrameTest, TheFolderBeingUpdatedChosenAgainKeepsTheUpdatesStatus) {
  const std::string folder = MakeGameFolder("1.0");
  StartSlowUpdate(folder);
  const std::string addons = folder + "Interface\\AddOns\\";
  PumpUntil([&] { return update::HasInstallJournal(addons); }, 10000);
  ASSERT_TRUE(worker_.IsRunning());
  ASSERT_EQ(Text(kLblTips), "更新中，请稍后");

  frame_->launcher().ChooseGamePath(folder);

  // Nothing is being put back: the journal is the running update's own.
  EXPECT_FALSE(frame_->launcher().IsRecovering());
  EXPECT_EQ(Text(kLblTips), "更新中，请稍后");
  PumpUntil([] { return !IsBackgroundWorkRunning(); }, 10000);
  Pump(100);
  EXPECT_EQ(Text(kLblTips), "更新中，请稍后");
  EXPECT_FALSE(Control(kBtnLaunch)->IsEnabled());
  ASSERT_TRUE(worker_.IsRunning()) << "the update ended before the choice was seen through";

  PumpUntil([&] { return !worker_.IsRunning(); }, 60000);
  Pump(300);
  EXPECT_EQ(Text(kLblVersion), "当前版本：2.0");
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
}

TEST_F(MainFrameTest, OtherGameFolderChosenMidUpdateIsWhatTheEndDescribes) {
  const std::string folder = MakeGameFolder("1.0");
  StartSlowUpdate(folder);
  ScratchDir other;
  const std::string otherFolder = other.path() + "wow\\";
  CreateFolders(otherFolder + "Interface\\AddOns\\Lodestar");
  ::CopyFileA((folder + "Wow.exe").c_str(), (otherFolder + "Wow.exe").c_str(), FALSE);
  WriteFileBytes(otherFolder + "Interface\\AddOns\\Lodestar\\Lodestar.toc", "## Version: 1.5\n");
  Refresh(otherFolder);
  PumpUntil([&] { return !worker_.IsRunning(); }, 60000);
  Pump(300);
  EXPECT_EQ(Text(kLblVersion), "当前版本：1.5");
  EXPECT_EQ(Text(kLblTips), "发现新版本2.0，请点击运行更新插件");
  EXPECT_TRUE(frame_->state().updateNeeded);
  EXPECT_TRUE(Control(kBtnLaunch)->IsEnabled());
  EXPECT_EQ(ReadFileBytes(otherFolder + "Interface\\AddOns\\Lodestar\\Lodestar.toc"),
            "## Version: 1.5\n");
}

TEST_F(MainFrameTest, NotificationTypesMatchExactly) {
  Serve(R"({"Version":"1.0"})");
  const std::string folder = MakeGameFolder("1.0");
  Refresh(folder);
  Raise("Click", Control(kBtnLaunch));
  Raise("CLICK", Control(kBtnHomepage));
  Raise("clicked", Control(kMinBtn));
  Pump(1500);
  EXPECT_TRUE(ReadFileBytes(folder + "Wow.exe.started").empty());
  EXPECT_TRUE(ReadFileBytes(OpenedLog()).empty());
  EXPECT_FALSE(::IsIconic(window_));
}

TEST_F(MainFrameTest, ClicksOnUnnamedControlsDoNothing) {
  Raise("click", Control(kLblTips)->GetParent());
  Raise("click", Control(kLblTips));
  Pump(500);
  EXPECT_TRUE(::IsWindow(window_));
  EXPECT_FALSE(::IsIconic(window_));
  EXPECT_TRUE(ReadFileBytes(OpenedLog()).empty());
}

struct WebButton {
  const char* name;
  const char* address;
};

class WebButtonTest : public MainFrameTest, public ::testing::WithParamInterface<WebButton> {};

TEST_P(WebButtonTest, OpensItsAddress) {
  Raise("click", Control(GetParam().name));
  EXPECT_EQ(WaitForOpened(), std::string(GetParam().address) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Buttons, WebButtonTest,
                         ::testing::Values(WebButton{kBtnHomepage, kHomepageUrl},
                                           WebButton{kBtnBattleNet, kGameSiteUrl},
                                           WebButton{kBtnBbs, kForumUrl}));

TEST_F(MainFrameTest, ChangeLogLinksOpenOnlyWebAddresses) {
  Serve(
      "{\"Version\":\"1.0\",\"ChangeLog\":\"<p><a http://127.0.0.1:9/notes>说明</a> "
      "<a C:\\\\windows\\\\system32\\\\calc.exe>计算器</a> <a file:///etc/passwd>f</a></p>\"}");
  Refresh(MakeGameFolder("1.0"));
  auto* log = static_cast<CTextUI*>(Control(kTxtUpdate)->GetInterface("Text"));
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(log->GetLinkCount(), 3);
  Raise("link", log, 1);
  Raise("link", log, 2);
  Raise("link", log, 3);
  Raise("link", log, static_cast<WPARAM>(-1));
  Pump(1500);
  EXPECT_TRUE(ReadFileBytes(OpenedLog()).empty());
  Raise("link", log, 0);
  EXPECT_EQ(WaitForOpened(), "http://127.0.0.1:9/notes\n");
}

TEST_F(MainFrameTest, ChangeLogLinkReachesTheBrowserAsOneNormalisedArgument) {
  // The first link would hand the browser arguments of its own, were it put
  // into the command line as it stands.
  Serve(
      "{\"Version\":\"1.0\",\"ChangeLog\":\"<p>"
      "<a http://127.0.0.1:9/a\\\" --kiosk \\\"b>x</a> "
      "<a http://127.0.0.1:9/说明?q=a|b#x>说明</a></p>\"}");
  Refresh(MakeGameFolder("1.0"));
  auto* log = static_cast<CTextUI*>(Control(kTxtUpdate)->GetInterface("Text"));
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(log->GetLinkCount(), 2);
  ASSERT_EQ(*log->GetLinkContent(0), "http://127.0.0.1:9/a\" --kiosk \"b");
  Raise("link", log, 0);
  Pump(1500);
  EXPECT_TRUE(ReadFileBytes(OpenedArgumentCounts()).empty());
  Raise("link", log, 1);
  EXPECT_EQ(WaitForOpened(), "http://127.0.0.1:9/%E8%AF%B4%E6%98%8E?q=a%7Cb#x\n");
  Pump(500);
  EXPECT_EQ(ReadFileBytes(OpenedArgumentCounts()), "1\n");
}

TEST_F(MainFrameTest, MinimiseButtonMinimisesAndChangesNothingElse) {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  const std::string tips = Text(kLblTips);
  Raise("click", Control(kMinBtn));
  PumpUntil([&] { return ::IsIconic(window_) != FALSE; }, 3000);
  EXPECT_TRUE(::IsIconic(window_));
  EXPECT_EQ(Text(kLblTips), tips);
}

TEST_F(MainFrameTest, CloseButtonDestroysTheWindowAndDeletesItsObject) {
  Raise("click", Control(kCloseBtn));
  PumpUntil([&] { return !::IsWindow(window_); }, 3000);
  EXPECT_FALSE(::IsWindow(window_));
  EXPECT_EQ(MainFrame(), nullptr);
}

TEST_F(MainFrameTest, KeyPressesAndCaptionDoubleClicksAreDropped) {
  MSG key = {window_, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&key));
  MSG doubleClick = {window_, WM_NCLBUTTONDBLCLK, HTCAPTION, 0, 0, {}};
  EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&doubleClick));
  MSG sysKey = {window_, WM_SYSKEYDOWN, VK_F4, 0, 0, {}};
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&sysKey));
  MSG move = {window_, WM_MOUSEMOVE, 0, 0, 0, {}};
  EXPECT_FALSE(CPaintManagerUI::TranslateMessage(&move));
}

// ---- Updates from a delta, through the window ----

// The test releases published with a delta between them (tests/update/make_deltas.py).
std::string Published(const std::string& name) {
  return ReadFileBytes(ToWinePath(std::string(std::getenv("LODESTAR_BINARY_DIR")) +
                                  "/tests/update/packages/deltas/" + name));
}

// The files a release installs, by their place below the AddOns folder.
std::map<std::string, std::string> FilesOf(const std::string& package, const std::string& scratch) {
  std::map<std::string, std::string> files;
  const std::string path = scratch + "release.zip";
  WriteFileBytes(path, Published(package));
  update::ZipReader zip(path);
  for (int i = 0; i < zip.entryCount(); ++i) {
    std::string bytes;
    zip.Read(i, [&bytes](const char* data, std::size_t size) {
      bytes.append(data, size);
      return true;
    });
    files[*update::InstallPathOfEntry(zip.entry(i).name, 0)] = bytes;
  }
  return files;
}

struct WindowDelta {
  const char* name;
  const char* delta;
  int packageRequests;
};

class DeltaThroughTheWindowTest : public MainFrameTest,
                                  public ::testing::WithParamInterface<WindowDelta> {};

// One click: the release the package holds ends up installed, from the delta
// or, when it cannot be used, from the package in the same run; the status
// line says "updating" until the end and the bar never goes back.
TEST_P(DeltaThroughTheWindowTest, InstallsTheReleaseWithOneClick) {
  const WindowDelta& c = GetParam();
  const std::string folder = MakeGameFolder(nullptr);
  const std::string addons = folder + "Interface\\AddOns\\";
  for (const auto& [place, bytes] : FilesOf("Lodestar-1.0.0.zip", game_.path())) {
    CreateFolders(addons + update::ParentOf(place));
    WriteFileBytes(addons + place, bytes);
  }
  WriteFileBytes(addons + "Lodestar\\SavedNotes.lua", "-- the player's\r\n");
  const std::string dir = manifestPath_.substr(1, manifestPath_.rfind('/'));
  const std::string package = Published("Lodestar-2.0.1.zip");
  const std::string delta = Published(c.delta);
  ServeFile(dir + "Lodestar-2.0.1.zip", package);
  ServeFile(dir + "Lodestar.delta", delta);
  // Both trickle, so that the bar has to move through values between its
  // ends, and a bar that went back would be seen.
  const std::string deltaRoute = "/slow/20/" + dir + "Lodestar.delta";
  const std::string packageRoute = "/slow/20/" + dir + "Lodestar-2.0.1.zip";
  Serve("{\"Version\":\"2.0.1\",\"FileName\":\"Lodestar-2.0.1.zip\",\"DownloadLink\":\"" +
        TestServerUrl() + packageRoute + "\",\"SHA256\":\"" + update::Sha256Hex(package) +
        "\",\"Size\":" + std::to_string(package.size()) +
        ",\"Deltas\":[{\"From\":\"1.0.0\",\"DownloadLink\":\"" + TestServerUrl() + deltaRoute +
        "\",\"SHA256\":\"" + update::Sha256Hex(delta) + "\",\"Size\":\"" +
        std::to_string(delta.size()) + "\"}]}");
  Refresh(folder);
  ASSERT_TRUE(frame_->state().updateNeeded);

  Raise("click", Control(kBtnLaunch));
  std::vector<std::string> statuses;
  double shown = 0;
  int barWentBack = 0;
  bool sawMidway = false;
  PumpUntil(
      [&] {
        const std::string tips = Text(kLblTips);
        if (statuses.empty() || statuses.back() != tips) statuses.push_back(tips);
        if (Bar()->GetMaxValue() > 0) {
          const double share = static_cast<double>(Bar()->GetValue()) / Bar()->GetMaxValue();
          if (share < shown) ++barWentBack;
          sawMidway |= share > 0 && share < 1;
          shown = share;
        }
        return tips == "点击开始运行启动游戏" && Control(kBtnLaunch)->IsEnabled();
      },
      60000);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"发现新版本2.0.1，请点击运行更新插件", "更新中，请稍后",
                                      "更新完成，启动游戏中", "点击开始运行启动游戏"}));
  EXPECT_EQ(barWentBack, 0);
  EXPECT_TRUE(sawMidway) << "the bar never showed a value between its ends";
  EXPECT_EQ(Bar()->GetValue(), Bar()->GetMaxValue());
  EXPECT_EQ(Text(kLblVersion), "当前版本：2.0.1");
  for (const auto& [place, bytes] : FilesOf("Lodestar-2.0.1.zip", game_.path())) {
    EXPECT_EQ(ReadFileBytes(addons + place), bytes) << place;
  }
  EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\SavedNotes.lua"), "-- the player's\r\n");
  EXPECT_EQ(CountRequests(deltaRoute), 1);
  EXPECT_EQ(CountRequests(packageRoute), c.packageRequests);
  // The next start's check reads the new files back whole.
  EXPECT_EQ(update::CheckFinishedInstall(addons), update::InstallCheck::kNewKept);
  for (const char* left : {"Lodestar.delta", "Lodestar-2.0.1.zip", "Lodestar.journal",
                           "Lodestar.staging", "Lodestar.replaced"}) {
    EXPECT_EQ(::GetFileAttributesA((addons + left).c_str()), INVALID_FILE_ATTRIBUTES) << left;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Deltas, DeltaThroughTheWindowTest,
    ::testing::Values(WindowDelta{"from_the_delta", "Lodestar_1.0.0_2.0.1.delta", 0},
                      WindowDelta{"corrupt_patch_falls_back", "corrupt_patch.delta", 1}),
    [](const ::testing::TestParamInfo<WindowDelta>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell
