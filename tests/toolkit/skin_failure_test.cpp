#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "toolkit_test_support.h"

namespace {

struct ChildResult {
  bool boxSeen = false;
  std::string text;
  bool hasOwner = true;
  DWORD exitCode = 0xFFFFFFFF;
};

// Runs the child on an archive, answers its message box, if any, with OK and
// waits for it to end.
ChildResult RunChild(const std::string& archive) {
  ChildResult result;
  std::string command =
      "\"" + ToWinePath(SKIN_FAILURE_CHILD) + "\" \"" + TestSkinFolder() + "\" \"" + archive + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return result;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 20000) {
    if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
    HWND box = FindWindowA(nullptr, "Duilib");
    if (!box) continue;
    DWORD owner = 0;
    GetWindowThreadProcessId(box, &owner);
    if (owner != process.dwProcessId) continue;
    result.boxSeen = true;
    char text[256] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    result.text = text;
    result.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 99);
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

class SkinFailureTest : public testing::TestWithParam<const char*> {};

TEST_P(SkinFailureTest, ShowsTheErrorBoxThenEndsWithCodeOne) {
  ChildResult result = RunChild(GetParam());
  EXPECT_TRUE(result.boxSeen);
  EXPECT_EQ(result.text, "加载资源文件失败");
  EXPECT_FALSE(result.hasOwner);
  EXPECT_EQ(result.exitCode, 1u);
}

INSTANTIATE_TEST_SUITE_P(BrokenSkins, SkinFailureTest,
                         testing::Values("not_a_zip.zip", "no_layout.zip", "bad_layout.zip",
                                         "no_such_file.zip"));

TEST(SkinLoadTest, AGoodSkinBuildsTheWindowWithoutABox) {
  ChildResult result = RunChild("test_skin.zip");
  EXPECT_FALSE(result.boxSeen);
  EXPECT_EQ(result.exitCode, 0u);
}

}  // namespace
