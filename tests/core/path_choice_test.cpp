// commdlg.h and dlgs.h build on the types of windows.h.
// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
// clang-format on
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game_directory_win.h"
#include "game_folder.h"
#include "recording_view.h"
#include "test_support.h"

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

Json::Value UpToDateManifest() {
  Json::Value manifest(Json::objectValue);
  manifest["Version"] = "1.0";
  manifest["ChangeLog"] = "log";
  return manifest;
}

TEST(ChooseGamePath, ChosenWowExeRunsTheRefreshCycleForItsFolder) {
  GameFolder game("魔兽世界\\");
  game.AddGame();
  game.AddVersion("1.0");
  LauncherState state;
  RecordingView view;
  {
    DialogUser user(game.path() + "Wow.exe");
    ChooseGamePath(nullptr, state, view, UpToDateManifest);
    EXPECT_TRUE(user.sawDialog());
  }
  EXPECT_EQ(view.writes,
            (Writes{"SetProgress 0 of 100", "EnableLaunch true", "ShowGamePath " + game.path(),
                    "ShowTips 当前为最新版本，点击开始运行启动游戏", "SetProgress 100 of 100",
                    "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
  EXPECT_EQ(state.gameDirectory, game.path());
}

TEST(ChooseGamePath, AnotherFileInAFolderWithoutTheGameIsRejected) {
  GameFolder folder;
  WriteFileBytes(folder.path() + "Other.exe", "MZ");
  LauncherState state;
  state.gameDirectory = "C:\\Old\\";
  RecordingView view;
  {
    DialogUser user(folder.path() + "Other.exe");
    ChooseGamePath(nullptr, state, view, UpToDateManifest);
    EXPECT_TRUE(user.sawDialog());
  }
  EXPECT_EQ(view.writes,
            (Writes{"SetProgress 0 of 100", "EnableLaunch false",
                    "ShowGamePath 请设置魔兽世界安装路径", "ShowTips 未找到魔兽世界"}));
  EXPECT_EQ(state.gameDirectory, "");
}

TEST(ChooseGamePath, CancelChangesNothing) {
  LauncherState state;
  state.gameDirectory = "C:\\Games\\WoW\\";
  state.updateNeeded = true;
  RecordingView view;
  int fetches = 0;
  {
    DialogUser user("");
    ChooseGamePath(nullptr, state, view, [&fetches] {
      ++fetches;
      return UpToDateManifest();
    });
    EXPECT_TRUE(user.sawDialog());
  }
  EXPECT_TRUE(view.writes.empty());
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(state.gameDirectory, "C:\\Games\\WoW\\");
  EXPECT_TRUE(state.updateNeeded);
}

}  // namespace
