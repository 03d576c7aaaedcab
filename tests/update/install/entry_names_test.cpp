#include "update/install/entry_names.h"

#include <gtest/gtest.h>

namespace update {
namespace {

struct ReplaceCase {
  std::string text, search, replacement, expected;
};

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesEveryOccurrence) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    testing::Values(ReplaceCase{"Lodestar/media/icon.tga", "/", "\\", "Lodestar\\media\\icon.tga"},
                    ReplaceCase{"no separators", "/", "\\", "no separators"},
                    ReplaceCase{"//a//", "/", "\\", "\\\\a\\\\"}, ReplaceCase{"", "/", "\\", ""},
                    // One pass: what a replacement makes is not searched again.
                    ReplaceCase{"aabb", "ab", "", "ab"}, ReplaceCase{"abc", "", "x", "abc"},
                    ReplaceCase{std::string(40, 'a') + "b", "ab", "bba",
                                std::string(39, 'a') + "bba"},
                    // A replacement holding the search text still ends.
                    ReplaceCase{"a/b", "/", "//", "a//b"}));

struct EntryCase {
  const char* name;
  unsigned attributes;
  const char* expected;  // nullptr: not installed anywhere
};

class InstallPathOfEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(InstallPathOfEntryTest, DecidesWhereAnEntryGoes) {
  const EntryCase& c = GetParam();
  const auto path = InstallPathOfEntry(c.name, c.attributes);
  if (c.expected == nullptr) {
    EXPECT_FALSE(path.has_value()) << c.name << " -> " << path.value_or("");
  } else {
    ASSERT_TRUE(path.has_value()) << c.name;
    EXPECT_EQ(*path, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallPathOfEntryTest,
    testing::Values(
        EntryCase{"Lodestar/Lodestar.toc", 0x20, "Lodestar\\Lodestar.toc"},
        EntryCase{"Lodestar/media/icon.tga", 0, "Lodestar\\media\\icon.tga"},
        EntryCase{"Lodestar\\Locales\\zhCN.lua", 0, "Lodestar\\Locales\\zhCN.lua"},
        EntryCase{"魔兽/插件.lua", 0, "魔兽\\插件.lua"},
        // Folder entries: by attribute, or by a trailing separator alone.
        EntryCase{"Lodestar/media", 0x10, nullptr}, EntryCase{"Lodestar/", 0, nullptr},
        EntryCase{"Lodestar/media\\", 0, nullptr}, EntryCase{"Lodestar/media/", 0x10, nullptr},
        // Files at the archive's root are not installed.
        EntryCase{"readme.txt", 0, nullptr}, EntryCase{"Lodestar.toc", 0x20, nullptr},
        // Nothing outside the AddOns folder.
        EntryCase{"../escaped.txt", 0, nullptr},
        EntryCase{"Lodestar/../../escaped.txt", 0, nullptr}, EntryCase{"Lodestar/..", 0, nullptr},
        EntryCase{"Lodestar\\..\\x.lua", 0, nullptr},
        // Parts of dots and spaces alone: Windows trims them to "." or "..".
        EntryCase{"./.", 0, nullptr}, EntryCase{"Lodestar/./x.lua", 0, nullptr},
        EntryCase{"Lodestar/.../x.lua", 0, nullptr}, EntryCase{"Lodestar/.. /x.lua", 0, nullptr},
        EntryCase{"Lodestar/x.lua/.", 0, nullptr}, EntryCase{"/absolute/escaped.txt", 0, nullptr},
        EntryCase{"\\absolute\\escaped.txt", 0, nullptr},
        EntryCase{"C:/escaped/drive.txt", 0, nullptr}, EntryCase{"c:escaped\\x", 0, nullptr},
        // Dots that are no parent reference are ordinary names.
        EntryCase{"Lodestar/..hidden/x.lua", 0, "Lodestar\\..hidden\\x.lua"},
        EntryCase{"Lodestar/a..b", 0, "Lodestar\\a..b"}));

TEST(InstallPathOfEntry, NamesWithAControlCharacterAreWrittenNowhere) {
  for (const std::string& name :
       {std::string("..\0/x", 5), std::string("Lodestar/a\0.lua", 15),
        std::string("Lodestar/\x01.lua"), std::string("Lodestar/a\n.lua")}) {
    EXPECT_FALSE(InstallPathOfEntry(name, 0).has_value()) << name;
  }
}

TEST(PackageFileName, NamesWithAControlCharacterGiveNoPackage) {
  EXPECT_FALSE(PackageFileName(std::string("..\0x", 4)).has_value());
  EXPECT_FALSE(PackageFileName("Lodestar\t.zip").has_value());
}

struct PackageNameCase {
  const char* fileName;
  const char* expected;  // nullptr: no package path
};

class PackageFileNameTest : public testing::TestWithParam<PackageNameCase> {};

TEST_P(PackageFileNameTest, KeepsTheLastPathComponent) {
  const PackageNameCase& c = GetParam();
  const auto name = PackageFileName(c.fileName);
  if (c.expected == nullptr) {
    EXPECT_FALSE(name.has_value()) << c.fileName << " -> " << name.value_or("");
  } else {
    ASSERT_TRUE(name.has_value()) << c.fileName;
    EXPECT_EQ(*name, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageFileNameTest,
    testing::Values(PackageNameCase{"Lodestar.zip", "Lodestar.zip"},
                    PackageNameCase{"../../Windows/evil.zip", "evil.zip"},
                    PackageNameCase{"..\\..\\evil.zip", "evil.zip"},
                    PackageNameCase{"C:\\Windows\\evil.zip", "evil.zip"},
                    PackageNameCase{"更新包.zip", "更新包.zip"}, PackageNameCase{"", nullptr},
                    PackageNameCase{".", nullptr}, PackageNameCase{"..", nullptr},
                    PackageNameCase{"a/..", nullptr}, PackageNameCase{"folder/", nullptr},
                    PackageNameCase{"folder\\", nullptr}));

}  // namespace
}  // namespace update
