/*
 * Checks two helpers that work on paths as text, mostly through tables of cases. GetParentFolder
 * cuts a path at its last separator and falls back to the current directory if it finds none,
 * which the tests compare with their own _getcwd result. JoinPath puts a folder and a name
 * together with one backslash, also where the folder ends in a double-byte character.
 */
#include "common/paths.h"

#include <direct.h>
#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// _getcwd returns null if the directory does not fit into the buffer; the result is then an empty
// text.
std::string CurrentDirectory() {
  char buffer[1024];
  return _getcwd(buffer, sizeof buffer) ? buffer : "";
}

struct ParentCase {
  const char* path;
  const char* parent;
};

class GetParentFolderTest : public ::testing::TestWithParam<ParentCase> {};

TEST_P(GetParentFolderTest, GivesTheTextBeforeTheLastSeparator) {
  const ParentCase& c = GetParam();
  const auto parent = GetParentFolder(c.path);
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(*parent, c.parent);
}

// The separator itself is dropped, so C:\Wow.exe gives C: without a backslash. If it is the first
// byte it is kept, since \Wow.exe would otherwise give an empty text. Both slashes count,
// whichever comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetParentFolderTest,
    ::testing::Values(
        ParentCase{"D:\\Games\\World of Warcraft\\Wow.exe", "D:\\Games\\World of Warcraft"},
        ParentCase{"C:\\Wow.exe", "C:"}, ParentCase{"D:/Games/WoW/Wow.exe", "D:/Games/WoW"},
        ParentCase{"D:\\a/b\\c/Wow.exe", "D:\\a/b\\c"}, ParentCase{"C:\\Games\\", "C:\\Games"},
        ParentCase{"\\Wow.exe", "\\"}, ParentCase{"/Wow.exe", "/"}, ParentCase{"\\", "\\"},
        ParentCase{"/", "/"}, ParentCase{"D:\\魔兽世界\\Wow.exe", "D:\\魔兽世界"}));

TEST(GetParentFolder, AbsentPathGivesNothing) {
  // Null gives no value, unlike an empty text, which counts as a bare name and gives the current
  // directory.
  EXPECT_FALSE(GetParentFolder(nullptr).has_value());
}

TEST(GetParentFolder, NameWithoutSeparatorGivesTheCurrentDirectory) {
  const auto parent = GetParentFolder("Wow.exe");
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(*parent, CurrentDirectory());
  EXPECT_EQ(GetParentFolder(""), CurrentDirectory());
}

TEST(GetParentFolder, LooksOnlyAtTheFirst1023Bytes) {
  // The only separators lie beyond the cut, so the path counts as a bare name.
  std::string longName(1023, 'a');
  // Indexes 0 to 1022 are kept and the first backslash sits at index 1023, just outside.
  EXPECT_EQ(GetParentFolder((longName + "\\b\\c").c_str()), CurrentDirectory());

  // A separator at the very last kept byte still counts.
  std::string edge(1022, 'a');
  // Here the backslash sits at index 1022, so the parent is the 1022 a's before it.
  EXPECT_EQ(GetParentFolder((edge + "\\tail").c_str()), edge);
}

struct JoinCase {
  std::string folder;
  std::string name;
  std::string joined;
};

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

// An empty folder gives the name alone, without a leading backslash, while an empty name still
// leaves the folder with its closing one.
TEST_P(JoinPathTest, PutsExactlyOneBackslashBetween) {
  EXPECT_EQ(JoinPath(GetParam().folder, GetParam().name), GetParam().joined);
}

// "乗" is 0x81 0x5C in code page 936: its second byte is no separator.
INSTANTIATE_TEST_SUITE_P(Cases, JoinPathTest,
                         ::testing::Values(JoinCase{"", "", ""}, JoinCase{"", "Wow.exe", "Wow.exe"},
                                           JoinCase{"C:\\WoW", "", "C:\\WoW\\"},
                                           JoinCase{"C:\\WoW\\", "", "C:\\WoW\\"},
                                           JoinCase{"C:", "", "C:\\"},
                                           JoinCase{"C:\\WoW", "Wow.exe", "C:\\WoW\\Wow.exe"},
                                           JoinCase{"C:\\WoW\\", "Wow.exe", "C:\\WoW\\Wow.exe"},
                                           JoinCase{"D:\\魔兽世界", "", "D:\\魔兽世界\\"},
                                           JoinCase{"D:\\魔兽世界\\", "", "D:\\魔兽世界\\"},
                                           JoinCase{"D:\\乗", "", "D:\\乗\\"},
                                           JoinCase{"D:\\乗\\", "", "D:\\乗\\"}));

TEST(JoinPath, SecondByteOfAChineseCharacterIsNoSeparator) {
  // Pins the literal to these two bytes, as the table's 乗 rows test nothing special in another
  // encoding.
  ASSERT_EQ(std::string("乗"), "\x81\x5C");
  // The folder's last byte equals a backslash; looking at that byte alone would add no separator
  // and give D:\乗a.
  EXPECT_EQ(JoinPath("D:\\\x81\x5C", "a"), "D:\\\x81\x5C\\a");
}

}  // namespace
}  // namespace common
