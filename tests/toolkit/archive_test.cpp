/*
 * Reads skin resources through CPaintManagerUI's static functions and checks which archive members
 * are found, how the resource folder is written back and what the instance path is. The resource
 * path and the open archive are static, so they outlive a test: tests that look up members first
 * open the archive they need. The two tests that open a zip in a scratch folder finish by asking
 * for a file that does not exist, which drops the open archive before ScratchDir is destroyed.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/zip_writer.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace toolkit {
namespace {

// The width recorded in a PNG's header.
int PngWidth(const std::string& png) {
  // Width is a big-endian 32-bit number in bytes 16 to 19, and 24 bytes reach to the end of the
  // height after it. Only the low two bytes are read, enough for widths up to 65535: 300 is stored
  // as 0, 0, 1, 44, and 1 * 256 + 44 gives 300.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return -1;
  return (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
}

TEST(ResourceArchiveTest, FindsMembersIgnoringLetterCase) {
  ASSERT_TRUE(UseTestSkin());
  std::string exact, upper, chinese, chineseUpper;
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("Back.png", &exact));
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("BACK.PNG", &upper));
  EXPECT_EQ(PngWidth(exact), 300);
  EXPECT_EQ(upper, exact);
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("按钮_on.png", &chinese));
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("按钮_ON.Png", &chineseUpper));
  EXPECT_EQ(PngWidth(chinese), 40);
  EXPECT_EQ(chineseUpper, chinese);
}

TEST(ResourceArchiveTest, KeepsDoubleByteNamesWithLetterLikeBytesApart) {
  ASSERT_TRUE(UseTestSkin());
  std::string first, second;
  // Two members whose names differ only in a trail byte that looks like "A" or "a".
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("\xB0\x41.PNG", &first));
  ASSERT_TRUE(CPaintManagerUI::ReadResourceFile("\xB0\x61.PNG", &second));
  // The widths tell the two members apart. Folding case byte by byte would turn 0x61 into 0x41,
  // and both lookups would then give the same image.
  EXPECT_EQ(PngWidth(first), 4);
  EXPECT_EQ(PngWidth(second), 3);
}

TEST(ResourceArchiveTest, MissingMemberIsNotFound) {
  ASSERT_TRUE(UseTestSkin());
  // Starts with a value so that a failed lookup that clears or overwrites the caller's string is
  // noticed.
  std::string bytes = "untouched";
  EXPECT_FALSE(CPaintManagerUI::ReadResourceFile("Missing.png", &bytes));
  EXPECT_FALSE(CPaintManagerUI::ReadResourceFile("", &bytes));
  EXPECT_EQ(bytes, "untouched");
}

TEST(ResourceArchiveTest, NoArchiveGivesNothing) {
  EXPECT_FALSE(UseTestSkin("not_a_zip.zip"));
  std::string bytes;
  // A failed open must leave no archive behind, not even one that an earlier test had open.
  EXPECT_FALSE(CPaintManagerUI::ReadResourceFile("Back.png", &bytes));
  EXPECT_FALSE(UseTestSkin("no_such_file.zip"));
  EXPECT_FALSE(CPaintManagerUI::ReadResourceFile("Back.png", &bytes));
}

TEST(ResourceArchiveTest, OpenArchiveCanBeReadButNotReplacedOrDeleted) {
  ScratchDir scratch;
  std::string copy = scratch.path() + "skin.zip";
  ASSERT_TRUE(WriteFileBytes(copy, ReadFileBytes(TestSkinFolder() + "test_skin.zip")));
  // The folder comes first, because the zip is then named relative to it.
  CPaintManagerUI::SetResourcePath(scratch.path().c_str());
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip("skin.zip"));

  // Sharing both reading and writing keeps this call from conflicting with the archive's own
  // handle, so the result depends on what that handle shares.
  HANDLE reader = CreateFileA(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // CREATE_ALWAYS would empty the file if it got through; the read of "Test.xml" below shows that
  // the archive is still whole.
  HANDLE writer = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileA(copy.c_str()));

  std::string bytes;
  EXPECT_TRUE(CPaintManagerUI::ReadResourceFile("Test.xml", &bytes));
  // Let the scratch folder go.
  EXPECT_FALSE(UseTestSkin("no_such_file.zip"));
}

TEST(ResourceArchiveTest, MemberNamesLongerThanAnyBufferAreFoundWhole) {
  ScratchDir scratch;
  // Names of 1024 bytes and more once filled minizip's buffer to the end,
  // leaving it without a NUL.
  const std::string longName = std::string(1024, 'n') + ".png";
  // The lengths sit around a 1024-byte buffer: 1023 is the longest name that fits with its NUL,
  // and 1024 + 4 = 1028 runs past it.
  ASSERT_TRUE(WriteMinizipArchive(
      scratch.path() + "long.zip",
      {{longName, "long", 0}, {std::string(1023, 'm'), "edge", 0}, {"short.png", "short", 0}}));
  CPaintManagerUI::SetResourcePath(scratch.path().c_str());
  ASSERT_TRUE(CPaintManagerUI::SetResourceZip("long.zip"));
  std::string bytes;
  EXPECT_TRUE(CPaintManagerUI::ReadResourceFile(longName, &bytes));
  EXPECT_EQ(bytes, "long");
  // Upper case here, so ignoring case has to work over the full length too.
  EXPECT_TRUE(CPaintManagerUI::ReadResourceFile(std::string(1023, 'M'), &bytes));
  EXPECT_EQ(bytes, "edge");
  // These 1024 bytes are only the start of the long name, and a name cut to the buffer's size
  // would wrongly match them.
  EXPECT_FALSE(CPaintManagerUI::ReadResourceFile(std::string(1024, 'n'), &bytes));
  EXPECT_FALSE(UseTestSkin("no_such_file.zip"));
}

struct ResourcePathCase {
  const char* given;
  const char* expected;
};

class ResourcePathTest : public testing::TestWithParam<ResourcePathCase> {};

TEST_P(ResourcePathTest, EndsWithOneSeparator) {
  CPaintManagerUI::SetResourcePath(GetParam().given);
  EXPECT_EQ(CPaintManagerUI::GetResourcePath(), GetParam().expected);
}

// A missing separator is added as a backslash, and an existing one is kept whichever way it leans.
// An empty path stays empty, since a lone backslash would mean the root of the drive.
INSTANTIATE_TEST_SUITE_P(Values, ResourcePathTest,
                         testing::Values(ResourcePathCase{"C:\\temp", "C:\\temp\\"},
                                         ResourcePathCase{"C:\\temp\\", "C:\\temp\\"},
                                         ResourcePathCase{"C:/temp/", "C:/temp/"},
                                         ResourcePathCase{"skin", "skin\\"},
                                         ResourcePathCase{"", ""}));

TEST(InstancePathTest, IsEmptyUntilTheInstanceIsSetThenTheExecutablesFolder) {
  // Holds only while nothing in this process has set the instance yet.
  EXPECT_EQ(CPaintManagerUI::GetInstancePath(), "");
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string expected(exe);
  // Keeps the last backslash: "C:\bin\t.exe" becomes "C:\bin\".
  expected.erase(expected.find_last_of('\\') + 1);
  CPaintManagerUI::SetInstance(GetModuleHandleA(nullptr));
  EXPECT_EQ(CPaintManagerUI::GetInstancePath(), expected);
  EXPECT_EQ(CPaintManagerUI::GetInstance(), GetModuleHandleA(nullptr));
  // The instance is static, so it is put back for whatever runs next, including a repeat of this
  // test.
  CPaintManagerUI::SetInstance(nullptr);
}

}  // namespace
}  // namespace toolkit
