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
        EntryCase{"Lodestar/a..b", 0, "Lodestar\\a..b"},
        // Characters whose second byte has the value of "\" (運 DF 5C, 腬 C4 5C,
        // 淺 9C 5C) or of "|" (亅 81 7C) are letters like any other.
        EntryCase{"Lodestar/Sounds/運", 0, "Lodestar\\Sounds\\運"},
        EntryCase{"Lodestar/腬", 0x20, "Lodestar\\腬"},
        EntryCase{"Lodestar\\淺\\誠", 0, "Lodestar\\淺\\誠"},
        EntryCase{"Lodestar/亅.lua", 0, "Lodestar\\亅.lua"},
        // Names that only look like a device name of Windows.
        EntryCase{"Lodestar/console.lua", 0, "Lodestar\\console.lua"},
        EntryCase{"Lodestar/com10.lua", 0, "Lodestar\\com10.lua"},
        EntryCase{"Lodestar/auxiliary/lpt.lua", 0, "Lodestar\\auxiliary\\lpt.lua"},
        EntryCase{"Lodestar/my.aux", 0, "Lodestar\\my.aux"}));

struct TargetCase {
  std::string name;
  unsigned attributes;
  EntryTarget::Kind kind;
};

class TargetOfEntryTest : public testing::TestWithParam<TargetCase> {};

// Folder entries and files at the root are never installed, by design; a file
// meant for a folder that Windows cannot hold as named, or that would land
// outside, makes the package damaged.
TEST_P(TargetOfEntryTest, SkipsOrRefusesWhatIsNotInstalled) {
  const TargetCase& c = GetParam();
  const EntryTarget target = TargetOfEntry(c.name, c.attributes);
  EXPECT_EQ(target.kind, c.kind) << c.name << " -> " << target.path << " " << target.reason;
  EXPECT_EQ(target.reason.empty(), c.kind != EntryTarget::Kind::kRefused) << c.name;
  EXPECT_EQ(target.path.empty(), c.kind != EntryTarget::Kind::kInstalled) << c.name;
}

constexpr auto kSkipped = EntryTarget::Kind::kSkipped;
constexpr auto kRefused = EntryTarget::Kind::kRefused;
constexpr auto kInstalled = EntryTarget::Kind::kInstalled;

INSTANTIATE_TEST_SUITE_P(
    Names, TargetOfEntryTest,
    testing::Values(
        TargetCase{"Lodestar/Lodestar.toc", 0, kInstalled},
        TargetCase{"Lodestar/Sounds/運", 0, kInstalled}, TargetCase{"Lodestar/腬", 0, kInstalled},
        TargetCase{"Lodestar/淺", 0, kInstalled}, TargetCase{"Lodestar/亅", 0, kInstalled},
        // Skipped: folder entries, by attribute or by a real separator at the
        // end, and files at the root, whatever their names.
        TargetCase{"Lodestar/", 0, kSkipped}, TargetCase{"Lodestar\\Sounds\\", 0, kSkipped},
        TargetCase{"Lodestar/運", 0x10, kSkipped}, TargetCase{"Lodestar/運/", 0, kSkipped},
        TargetCase{"readme.txt", 0, kSkipped}, TargetCase{"運", 0, kSkipped},
        TargetCase{"aux.lua", 0, kSkipped}, TargetCase{"C:readme.txt", 0, kSkipped},
        // Outside the AddOns folder.
        TargetCase{"../escaped.txt", 0, kRefused},
        TargetCase{"Lodestar/../../escaped.txt", 0, kRefused},
        TargetCase{"Lodestar/./x.lua", 0, kRefused}, TargetCase{"Lodestar/.. /x.lua", 0, kRefused},
        TargetCase{"/absolute/escaped.txt", 0, kRefused},
        TargetCase{"\\absolute\\escaped.txt", 0, kRefused},
        TargetCase{"C:/escaped/drive.txt", 0, kRefused}, TargetCase{"c:escaped\\x", 0, kRefused},
        // Device names, in any case, in any part, with any extension.
        TargetCase{"Lodestar/aux.lua", 0, kRefused}, TargetCase{"Lodestar/con", 0, kRefused},
        TargetCase{"Lodestar/nul.txt", 0, kRefused},
        TargetCase{"Lodestar/Sounds/com1", 0, kRefused},
        TargetCase{"Lodestar/lpt9.lua", 0, kRefused}, TargetCase{"Lodestar/PRN", 0, kRefused},
        TargetCase{"Lodestar/Com0.tar.gz", 0, kRefused}, TargetCase{"Lodestar/conin$", 0, kRefused},
        TargetCase{"Lodestar/CONOUT$.lua", 0, kRefused},
        TargetCase{"Lodestar/aux .lua", 0, kRefused}, TargetCase{"Lodestar/CON/x.lua", 0, kRefused},
        TargetCase{"nul/x.lua", 0, kRefused},
        // Names Windows trims: a part ending in a dot or a space.
        TargetCase{"Lodestar/x.lua.", 0, kRefused}, TargetCase{"Lodestar/x.lua ", 0, kRefused},
        TargetCase{"Lodestar/media./icon.tga", 0, kRefused},
        TargetCase{"Lodestar /x.lua", 0, kRefused}, TargetCase{"Lodestar/運.", 0, kRefused},
        // Characters Windows refuses in a name.
        TargetCase{"Lodestar/a:b.lua", 0, kRefused},
        TargetCase{"Lodestar/x.lua:stream", 0, kRefused},
        TargetCase{"Lodestar/a*.lua", 0, kRefused}, TargetCase{"Lodestar/a?.lua", 0, kRefused},
        TargetCase{"Lodestar/a\"b.lua", 0, kRefused}, TargetCase{"Lodestar/a<b.lua", 0, kRefused},
        TargetCase{"Lodestar/a>b.lua", 0, kRefused}, TargetCase{"Lodestar/a|b.lua", 0, kRefused},
        TargetCase{"Lodestar/a\x01.lua", 0, kRefused},
        TargetCase{std::string("Lodestar/a\0.lua", 15), 0, kRefused},
        // A lead byte without its second byte: at the end, before ":" or a space.
        TargetCase{"Lodestar/a\x81", 0, kRefused}, TargetCase{"Lodestar/a\x81:b", 0, kRefused},
        TargetCase{"Lodestar/a\x81 b/x.lua", 0, kRefused}));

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
