/*
 * Starts the child program as a process of its own, once per archive, and checks the box it shows
 * and the code it exits with. RunChild launches it, polls for a message box that belongs to it,
 * copies what it finds into a ChildResult and answers with OK, since the child waits until then. A
 * process of its own keeps the box and the exit out of the test runner. The parameterized test
 * feeds the archives that must fail, the last test a good one.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

// The defaults fail the broken-skin checks: if the child never starts or shows no box, hasOwner
// stays true and exitCode stays 0xFFFFFFFF, so no expectation passes by accident.
struct ChildResult {
  bool boxSeen = false;
  std::string text;
  bool hasOwner = true;
  DWORD exitCode = 0xFFFFFFFF;
};

BOOL CALLBACK CollectStaticText(HWND child, LPARAM collected) {
  char className[32] = {}, text[256] = {};
  GetClassNameA(child, className, sizeof(className));
  if (lstrcmpiA(className, "Static") == 0 && GetWindowTextA(child, text, sizeof(text)) > 0)
    *reinterpret_cast<std::string*>(collected) += text;
  // TRUE keeps the enumeration going, so the texts of several static controls are joined.
  return TRUE;
}

// The texts of the box's static controls, one after the other.
std::string StaticTexts(HWND box) {
  std::string texts;
  EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Runs the child on an archive, answers its message box, if any, with OK and
// waits for it to end.
ChildResult RunChild(const std::string& archive) {
  ChildResult result;
  // Without its last backslash, which would escape the closing quote.
  std::string folder = TestSkinFolder().substr(0, TestSkinFolder().size() - 1);
  std::string command =
      "\"" + ToWinePath(SKIN_FAILURE_CHILD) + "\" \"" + folder + "\" \"" + archive + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return result;
  DWORD start = GetTickCount();
  // The unsigned difference stays right even when the tick count wraps round to zero.
  while (GetTickCount() - start < 20000) {
    // The 50 ms wait is also the pause between two looks for the box.
    if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
    HWND box = FindWindowA(nullptr, "Duilib");
    if (!box) continue;
    DWORD owner = 0;
    // Another process may own a window with the same title, so only a box of the child counts.
    GetWindowThreadProcessId(box, &owner);
    if (owner != process.dwProcessId) continue;
    if (!IsWindowVisible(box)) continue;
    result.boxSeen = true;
    // Assigned, not appended: a box met again on the next round, before it has closed, does not
    // double the text.
    result.text = StaticTexts(box);
    result.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  // A child that still runs after ten more seconds is ended with 99, a code neither test accepts.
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
}  // namespace toolkit
