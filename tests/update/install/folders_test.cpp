#include "update/install/folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/update/update_test_helpers.h"

namespace update {
namespace {

TEST(DirectoryExists, TellsFoldersFromFilesAndNothing) {
  ScratchDir dir;
  CreateFolders(dir.path() + "Interface\\AddOns");
  ASSERT_TRUE(WriteFileBytes(dir.path() + "Wow.exe", "MZ"));
  EXPECT_TRUE(DirectoryExists(dir.path() + "Interface\\AddOns"));
  EXPECT_TRUE(DirectoryExists(dir.path() + "Interface\\AddOns\\"));
  EXPECT_FALSE(DirectoryExists(dir.path() + "Wow.exe"));
  EXPECT_FALSE(DirectoryExists(dir.path() + "missing"));
}

struct MakeCase {
  const char* relative;  // below a scratch folder
  const char* folderThatMustExist;
};

class MakeDirectoryPathTest : public testing::TestWithParam<MakeCase> {};

TEST_P(MakeDirectoryPathTest, MakesEveryMissingFolder) {
  ScratchDir dir;
  EXPECT_EQ(MakeDirectoryPath(dir.path() + GetParam().relative), 0);
  EXPECT_TRUE(DirectoryExists(dir.path() + GetParam().folderThatMustExist));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MakeDirectoryPathTest,
    testing::Values(MakeCase{"Interface\\AddOns\\", "Interface\\AddOns"},
                    MakeCase{"Interface\\AddOns", "Interface\\AddOns"},
                    MakeCase{"Interface/AddOns/Lodestar/media",
                             "Interface\\AddOns\\Lodestar\\media"},
                    MakeCase{"Interface\\AddOns/Lodestar/", "Interface\\AddOns\\Lodestar"},
                    MakeCase{"魔兽世界\\Interface\\AddOns\\", "魔兽世界\\Interface\\AddOns"},
                    MakeCase{"", ""}));

TEST(MakeDirectoryPath, CharactersEndingInTheBackslashByteAreNoSeparators) {
  ScratchDir dir;
  // 淺禱\籠\淺: every character ends in the byte of "\".
  const std::string relative = "\x9C\x5C\xB6\x5C\\\xBB\x5C\\\x9C\x5C";
  EXPECT_EQ(MakeDirectoryPath(dir.path() + relative), 0);
  EXPECT_TRUE(DirectoryExists(dir.path() + relative));
  // Only the folders named: none for a part of a character.
  const auto top = ListFolder(dir.path());
  ASSERT_TRUE(top && top->size() == 1u);
  EXPECT_EQ(top->front().name, "\x9C\x5C\xB6\x5C");
  const auto below = ListFolder(dir.path() + "\x9C\x5C\xB6\x5C");
  ASSERT_TRUE(below && below->size() == 1u);
  EXPECT_EQ(below->front().name, "\xBB\x5C");
}

TEST(MakeDirectoryPath, ExistingFoldersAreFine) {
  ScratchDir dir;
  CreateFolders(dir.path() + "Interface\\AddOns");
  EXPECT_EQ(MakeDirectoryPath(dir.path() + "Interface\\AddOns\\"), 0);
}

TEST(MakeDirectoryPath, FileInTheWayFailsAndKeepsWhatWasMade) {
  ScratchDir dir;
  CreateFolders(dir.path() + "Interface");
  ASSERT_TRUE(WriteFileBytes(dir.path() + "Interface\\AddOns", "a file"));
  EXPECT_EQ(MakeDirectoryPath(dir.path() + "Made\\Interface\\AddOns\\Lodestar"), 0);
  EXPECT_EQ(MakeDirectoryPath(dir.path() + "Interface\\AddOns\\Lodestar\\"), -1);
  EXPECT_EQ(ReadFileBytes(dir.path() + "Interface\\AddOns"), "a file");
  EXPECT_TRUE(DirectoryExists(dir.path() + "Made\\Interface\\AddOns\\Lodestar"));
}

TEST(MakeDirectoryPath, LeadingSeparatorFailsAtOnce) {
  EXPECT_EQ(MakeDirectoryPath("\\lodestar-test-never-made\\x"), -1);
  EXPECT_EQ(MakeDirectoryPath("/lodestar-test-never-made/x"), -1);
  EXPECT_EQ(MakeDirectoryPath("\\\\127.0.0.1\\share\\x"), -1);
  EXPECT_FALSE(DirectoryExists("C:\\lodestar-test-never-made"));
}

TEST(RemoveFolderTree, RemovesEverythingBelow) {
  ScratchDir dir;
  const std::string root = dir.path() + "staging\\";
  CreateFolders(root + "Lodestar\\media");
  ASSERT_TRUE(WriteFileBytes(root + "Lodestar\\media\\icon.tga", "icon"));
  ASSERT_TRUE(WriteFileBytes(root + "Lodestar\\Lodestar.toc", "toc"));
  ::SetFileAttributesA((root + "Lodestar\\Lodestar.toc").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteFileBytes(dir.path() + "beside.txt", "stays"));
  RemoveFolderTree(root);
  EXPECT_FALSE(DirectoryExists(root));
  EXPECT_EQ(ReadFileBytes(dir.path() + "beside.txt"), "stays");
}

TEST(RemoveFolderTree, NeverFollowsALinkAtTheRootOrBelow) {
  struct Case {
    const char* name;
    const char* link;     // where the link stands, "/" between parts
    const char* removed;  // what is removed
  };
  for (const Case& c : {Case{"root", "Lodestar.replaced", "Lodestar.replaced"},
                        Case{"root-separator", "Lodestar.replaced", "Lodestar.replaced\\"},
                        Case{"child", "Lodestar.replaced/Data", "Lodestar.replaced"}}) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeLinkToAFolder(std::string("remove-") + c.name, c.link);
    ASSERT_FALSE(dir.empty());
    const std::string target = dir.substr(0, dir.size() - 1) + ".target\\";
    std::string link = dir + c.link;
    std::replace(link.begin(), link.end(), '/', '\\');
    ASSERT_EQ(KindOfPath(link), PathKind::kLink);

    RemoveFolderTree(dir + c.removed);

    // Windows removes the link itself; Wine cannot remove a link at all and
    // leaves it as it was. Either way nothing it points at goes.
    const PathKind left = KindOfPath(link);
    EXPECT_TRUE(left == PathKind::kNothing || left == PathKind::kLink);
    EXPECT_EQ(ReadFileBytes(target + "precious.txt"), "not the updater's");
  }
}

TEST(ListFolder, ListsEachEntryOnceWithItsKind) {
  ScratchDir dir;
  CreateFolders(dir.path() + "A\\B");
  CreateFolders(dir.path() + "Empty");
  ASSERT_TRUE(WriteFileBytes(dir.path() + "A\\B\\c.lua", "c"));
  ASSERT_TRUE(WriteFileBytes(dir.path() + "top.txt", "t"));
  std::vector<std::pair<std::string, PathKind>> listed;
  const auto entries = ListFolder(dir.path());
  ASSERT_TRUE(entries.has_value());
  for (const FolderEntry& entry : *entries) listed.emplace_back(entry.name, entry.kind);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, PathKind>>{{"A", PathKind::kFolder},
                                                                   {"Empty", PathKind::kFolder},
                                                                   {"top.txt", PathKind::kFile}}));
  const auto empty = ListFolder(dir.path() + "Empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // A folder that cannot be listed is no empty one.
  EXPECT_FALSE(ListFolder(dir.path() + "missing").has_value());
  EXPECT_FALSE(ListFolder(dir.path() + "top.txt").has_value());
}

TEST(KindOfPath, TellsFilesFoldersAndNothing) {
  ScratchDir dir;
  CreateFolders(dir.path() + "A");
  ASSERT_TRUE(WriteFileBytes(dir.path() + "A\\a.lua", "a"));
  EXPECT_EQ(KindOfPath(dir.path() + "A"), PathKind::kFolder);
  EXPECT_EQ(KindOfPath(dir.path() + "a\\A.LUA"), PathKind::kFile);
  EXPECT_EQ(KindOfPath(dir.path() + "A\\missing"), PathKind::kNothing);
}

TEST(MovePath, RenamesButNeverOverwrites) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "from", "new"));
  ASSERT_TRUE(WriteFileBytes(dir.path() + "taken", "old"));
  EXPECT_FALSE(MovePath(dir.path() + "from", dir.path() + "taken"));
  EXPECT_EQ(ReadFileBytes(dir.path() + "taken"), "old");
  EXPECT_TRUE(MovePath(dir.path() + "from", dir.path() + "to"));
  EXPECT_EQ(ReadFileBytes(dir.path() + "to"), "new");
  EXPECT_FALSE(PathIsFile(dir.path() + "from"));
}

}  // namespace
}  // namespace update
