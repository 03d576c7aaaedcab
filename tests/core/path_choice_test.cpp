// commdlg.h and dlgs.h build on the types of windows.h.
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
// clang-format on
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/game_directory_win.h"
#include "core/launcher.h"
#include "tests/core/game_folder.h"
#include "tests/core/recording_view.h"
#include "tests/support/test_support.h"

namespace core {
namespace {

using Writes = std::vector<std::string>;

constexpr char kDialogTitle[] = "请选择《魔兽世界》运行文件 Wow.exe";

// Plays the user at the open-file dialog from a second thread: waits for the
// dialog by its title, then either types a path and confirms, or cancels.
class DialogUser {
 public:
  // An empty path cancels the dialog.
  explicit DialogUser(std::string path) : path_(std::move(path)), thread_([this] { Answer(); }) {}
  ~DialogUser() { thread_.join(); }
  bool sawDialog() const { return sawDialog_; }

 private:
  void Answer() {
    HWND dialog = nullptr;
    for (int attempt = 0; attempt < 200 && dialog == nullptr; ++attempt) {
      dialog = FindOwnDialog();
      if (dialog == nullptr) ::Sleep(50);
    }
    if (dialog == nullptr) return;
    sawDialog_ = true;
    if (path_.empty()) {
      ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    }
    // Newer dialogs keep the file name in a combo box, older ones in an edit.
    if (!::SetDlgItemTextA(dialog, cmb13, path_.c_str())) {
      ::SetDlgItemTextA(dialog, edt1, path_.c_str());
    }
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }

  static HWND FindOwnDialog() {
    HWND found = nullptr;
    ::EnumWindows(PickOwnDialog, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  // Other test programs may show the same dialog at the same time.
  static BOOL CALLBACK PickOwnDialog(HWND window, LPARAM found) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    char title[128] = {};
    ::GetWindowTextA(window, title, sizeof title);
    if (process != ::GetCurrentProcessId() || std::strcmp(title, kDialogTitle) != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }

  std::string path_;
  std::atomic<bool> sawDialog_{false};
  std::thread thread_;
};

update::Manifest OfferedManifest(const std::string& version) {
  update::Manifest manifest;
  manifest.version = version;
  manifest.changeLog = "log";
  return manifest;
}

// The launcher as the main window holds it, counting the manifest fetches,
// whose answer comes at once.
struct Chooser {
  RecordingView view;
  int fetches = 0;
  Launcher launcher{view, [this] {
                      ++fetches;
                      launcher.ManifestArrived(OfferedManifest("1.0"));
                      return true;
                    }};

  // The path choice as the main window runs it, with the dialog answered by
  // a user who types path (or cancels, when it is empty).
  void Choose(const std::string& path) {
    view.writes.clear();
    DialogUser user(path);
    launcher.ChooseGamePath(ChooseGameDirectory(nullptr));
    EXPECT_TRUE(user.sawDialog());
  }
};

TEST(ChooseGamePath, ChosenWowExeRunsTheRefreshCycleForItsFolder) {
  GameFolder game("魔兽世界\\");
  game.AddGame();
  game.AddVersion("1.0");
  Chooser chooser;

  chooser.Choose(game.path() + "Wow.exe");

  // The check is announced however soon its answer comes.
  EXPECT_EQ(chooser.view.writes,
            (Writes{"SetProgress 0 of 100", "EnableLaunch true", "ShowGamePath " + game.path(),
                    "ShowTips 正在检查更新…", "ShowTips 当前为最新版本，点击开始运行启动游戏",
                    "SetProgress 100 of 100", "ShowChangeLog log", "ShowVersion 当前版本：1.0",
                    "EnableLaunch true"}));
  EXPECT_EQ(chooser.launcher.state().gameDirectory, game.path());
}

TEST(ChooseGamePath, AnotherFileInAFolderWithoutTheGameIsRejected) {
  GameFolder game;
  game.AddGame();
  GameFolder folder;
  WriteFileBytes(folder.path() + "Other.exe", "MZ");
  Chooser chooser;
  chooser.launcher.RefreshState(game.path());

  chooser.Choose(folder.path() + "Other.exe");

  EXPECT_EQ(chooser.view.writes,
            (Writes{"SetProgress 0 of 100", "EnableLaunch false",
                    "ShowGamePath 请设置魔兽世界安装路径", "ShowTips 未找到魔兽世界"}));
  EXPECT_EQ(chooser.launcher.state().gameDirectory, "");
}

TEST(ChooseGamePath, CancelChangesNothing) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("0.9");
  Chooser chooser;
  chooser.launcher.RefreshState(game.path());
  ASSERT_TRUE(chooser.launcher.state().updateNeeded);
  const int fetchesBefore = chooser.fetches;

  chooser.Choose("");

  EXPECT_TRUE(chooser.view.writes.empty());
  EXPECT_EQ(chooser.fetches, fetchesBefore);
  EXPECT_EQ(chooser.launcher.state().gameDirectory, game.path());
  EXPECT_TRUE(chooser.launcher.state().updateNeeded);
}

}  // namespace
}  // namespace core
