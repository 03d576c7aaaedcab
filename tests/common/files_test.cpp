#include "common/files.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace common {
namespace {

TEST(FileExists, FindsAnExistingFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "Wow.exe", "MZ"));
  EXPECT_TRUE(FileExists(dir.path() + "Wow.exe"));
}

TEST(FileExists, MissingFileIsAbsent) {
  ScratchDir dir;
  EXPECT_FALSE(FileExists(dir.path() + "Wow.exe"));
  EXPECT_FALSE(FileExists(dir.path() + "no such folder\\Wow.exe"));
}

TEST(FileExists, FolderIsAbsent) {
  ScratchDir dir;
  CreateFolders(dir.path() + "Wow.exe");
  EXPECT_FALSE(FileExists(dir.path() + "Wow.exe"));
  EXPECT_FALSE(FileExists(dir.path()));
}

TEST(FileExists, FileHeldOpenWithoutSharingIsAbsent) {
  ScratchDir dir;
  const std::string path = dir.path() + "locked.bin";
  ASSERT_TRUE(WriteFileBytes(path, "data"));
  HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FileExists(path));
  ::CloseHandle(held);
  EXPECT_TRUE(FileExists(path));
}

TEST(FileExists, ChineseFileNameInCodePage936) {
  ScratchDir dir;
  CreateFolders(dir.path() + "魔兽世界");
  ASSERT_TRUE(WriteFileBytes(dir.path() + "魔兽世界\\Wow.exe", "MZ"));
  EXPECT_TRUE(FileExists(dir.path() + "魔兽世界\\Wow.exe"));
}

TEST(ForceDeleteFile, DeletesReadOnlyHiddenAndSystemFiles) {
  ScratchDir dir;
  const std::string path = dir.path() + "Lodestar.toc";
  ASSERT_TRUE(WriteFileBytes(path, "## Version: 1"));
  ASSERT_TRUE(::SetFileAttributesA(
      path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_TRUE(ForceDeleteFile(path));
  EXPECT_EQ(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(ForceDeleteFile(path));
}

}  // namespace
}  // namespace common
