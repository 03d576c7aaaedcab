#include "update/install/zip_reader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "tests/support/test_support.h"
#include "tests/support/zip_writer.h"
#include "tests/update/update_test_helpers.h"

namespace update {
namespace {

constexpr unsigned kDirectory = 0x10;

std::map<std::string, unsigned> EntriesOf(const ZipReader& zip) {
  std::map<std::string, unsigned> entries;
  for (int i = 0; i < zip.entryCount(); ++i) entries[zip.entry(i).name] = zip.entry(i).attributes;
  return entries;
}

TEST(ZipReader, MissingFileOrNoArchiveHasNoEntries) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "page.zip", PackageBytes("not_a_zip.zip")));
  // The first entry's record reads, the second's does not: the archive as a
  // whole cannot be listed.
  ASSERT_TRUE(WriteFileBytes(dir.path() + "cut.zip", PackageBytes("damaged_directory.zip")));
  for (const std::string& path :
       {dir.path() + "missing.zip", dir.path() + "page.zip", dir.path() + "cut.zip"}) {
    ZipReader zip(path);
    EXPECT_FALSE(zip.opened()) << path;
    EXPECT_EQ(zip.entryCount(), 0) << path;
    EXPECT_NE(zip.Extract(0, dir.path() + "out", nullptr), 0);
  }
}

TEST(ZipReader, LongNamesAreReadWhole) {
  ScratchDir dir;
  const std::string name = "Lodestar/" + std::string(1500, 'n') + ".lua";
  ASSERT_TRUE(WriteMinizipArchive(dir.path() + "p.zip", {{name, "x", 0}}));
  ZipReader zip(dir.path() + "p.zip");
  ASSERT_EQ(zip.entryCount(), 1);
  EXPECT_EQ(zip.entry(0).name, name);
}

TEST(ZipReader, InfoZipFolderEntriesCarryTheDirectoryAttribute) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes("infozip_addon.zip")));
  ZipReader zip(dir.path() + "p.zip");
  ASSERT_TRUE(zip.opened());
  const auto entries = EntriesOf(zip);
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_TRUE(entries.at("Lodestar/") & kDirectory);
  EXPECT_TRUE(entries.at("Lodestar/media/") & kDirectory);
  EXPECT_FALSE(entries.at("Lodestar/media/icon.tga") & kDirectory);
  EXPECT_FALSE(entries.at("readme.txt") & kDirectory);
}

TEST(ZipReader, PythonFolderEntriesHaveNoAttribute) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes("python_addon.zip")));
  ZipReader zip(dir.path() + "p.zip");
  const auto entries = EntriesOf(zip);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.at("Lodestar/") & kDirectory, 0u);
  EXPECT_EQ(entries.count("Lodestar\\Locales\\zhCN.lua"), 1u);
  EXPECT_EQ(entries.count("install.txt"), 1u);
}

TEST(ZipReader, MinizipUnixFolderModeAloneMarksAFolder) {
  ScratchDir dir;
  const std::string path = dir.path() + "minizip.zip";
  ASSERT_TRUE(WriteMinizipArchive(path, {{"Lodestar/media", "", 0040755u << 16},
                                         {"Lodestar/media/icon.tga", "icon", 0100644u << 16},
                                         {"Lodestar/dos", "", 0x10},
                                         {"Lodestar/socket", "", 0140755u << 16}}));
  ZipReader zip(path);
  const auto entries = EntriesOf(zip);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries.at("Lodestar/media") & kDirectory);
  EXPECT_TRUE(entries.at("Lodestar/dos") & kDirectory);
  EXPECT_FALSE(entries.at("Lodestar/media/icon.tga") & kDirectory);
  EXPECT_FALSE(entries.at("Lodestar/socket") & kDirectory);
}

TEST(ZipReader, ExtractsAnEntryByIndexAsANewFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes("infozip_addon.zip")));
  ZipReader zip(dir.path() + "p.zip");
  std::string expectedIcon;
  for (int i = 0; i < 40; ++i) {
    for (int b = 0; b < 256; ++b) expectedIcon += static_cast<char>(b);
  }
  // The target exists with longer content: it must be made anew.
  const std::string target = dir.path() + "icon.tga";
  ASSERT_TRUE(WriteFileBytes(target, std::string(20000, 'x')));
  int extracted = 0;
  for (int i = 0; i < zip.entryCount(); ++i) {
    if (zip.entry(i).name != "Lodestar/media/icon.tga") continue;
    EXPECT_EQ(zip.Extract(i, target), 0);
    ++extracted;
  }
  EXPECT_EQ(extracted, 1);
  EXPECT_EQ(ReadFileBytes(target), expectedIcon);
}

TEST(ZipReader, DamagedEntryFailsAndLeavesNoFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes("damaged_middle.zip")));
  ZipReader zip(dir.path() + "p.zip");
  ASSERT_EQ(zip.entryCount(), 3);
  EXPECT_EQ(zip.Extract(0, dir.path() + "a.lua"), 0);
  EXPECT_NE(zip.Extract(1, dir.path() + "b.lua"), 0);
  EXPECT_EQ(zip.Extract(2, dir.path() + "c.lua"), 0);
  EXPECT_EQ(ReadFileBytes(dir.path() + "a.lua"), std::string(3000, 'A'));
  EXPECT_EQ(ReadFileBytes(dir.path() + "c.lua"), std::string(3000, 'C'));
  EXPECT_EQ(::GetFileAttributesA((dir.path() + "b.lua").c_str()), INVALID_FILE_ATTRIBUTES);
}

// minizip checks an entry's CRC only once its declared size has come out: an
// entry whose data ends early passed whatever its CRC. One whose data goes on
// is cut at its size, and fails the CRC of the whole.
class MisdeclaredEntryTest : public testing::TestWithParam<const char*> {};

TEST_P(MisdeclaredEntryTest, FailsAndLeavesNoFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes(GetParam())));
  ZipReader zip(dir.path() + "p.zip");
  ASSERT_EQ(zip.entryCount(), 1);
  EXPECT_NE(zip.Extract(0, dir.path() + "out.lua"), 0);
  EXPECT_EQ(::GetFileAttributesA((dir.path() + "out.lua").c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Packages, MisdeclaredEntryTest,
                         testing::Values("short_deflated.zip", "short_stored.zip",
                                         "understated.zip"));

TEST(ZipReader, ListsNoMoreEntriesThanTheBound) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "full.zip", PackageBytes("full_directory.zip")));
  ASSERT_TRUE(WriteFileBytes(dir.path() + "crowded.zip", PackageBytes("crowded_directory.zip")));
  ZipReader full(dir.path() + "full.zip");
  EXPECT_TRUE(full.opened());
  EXPECT_EQ(full.entryCount(), kMostZipEntries);
  ZipReader crowded(dir.path() + "crowded.zip");
  EXPECT_FALSE(crowded.opened());
  EXPECT_EQ(crowded.entryCount(), 0);
}

TEST(ZipReader, ListsNoMoreNameBytesThanTheBound) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes("long_names.zip")));
  ZipReader zip(dir.path() + "p.zip");
  EXPECT_FALSE(zip.opened());
  EXPECT_EQ(zip.entryCount(), 0);
}

TEST(ZipReader, TargetInAMissingFolderFails) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip", PackageBytes("damaged_middle.zip")));
  ZipReader zip(dir.path() + "p.zip");
  EXPECT_NE(zip.Extract(0, dir.path() + "missing\\a.lua"), 0);
}

TEST(ZipReader, RaisedStopFlagEndsExtraction) {
  ScratchDir dir;
  const std::string path = dir.path() + "big.zip";
  std::string big;
  for (int i = 0; i < 1 << 20; ++i) big += static_cast<char>((i * 2654435761u) >> 24);
  ASSERT_TRUE(WriteMinizipArchive(path, {{"Lodestar/big.bin", big, 0100644u << 16}}));
  ZipReader zip(path);
  const std::atomic<bool> stop{true};
  EXPECT_NE(zip.Extract(0, dir.path() + "big.bin", &stop), 0);
  EXPECT_EQ(::GetFileAttributesA((dir.path() + "big.bin").c_str()), INVALID_FILE_ATTRIBUTES);
  const std::atomic<bool> go{false};
  EXPECT_EQ(zip.Extract(0, dir.path() + "big.bin", &go), 0);
  EXPECT_EQ(ReadFileBytes(dir.path() + "big.bin"), big);
}

// Entries small and large, with stub bytes before the archive as a
// self-extractor has them: headers and data fall on every side of the
// reader's buffer, and every byte still comes out as written.
TEST(ZipReader, EveryEntryComesOutWholeWhereverItLiesInTheFile) {
  ScratchDir dir;
  std::vector<MinizipEntry> entries;
  std::uint32_t noise = 12345;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t size = i % 500 == 7 ? 200000 + i : static_cast<std::size_t>(i % 97);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>((noise = noise * 1103515245u + 12345u) >> 24);
    entries.push_back({"Lodestar/part" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".lua",
                       bytes, 0100644u << 16});
  }
  ASSERT_TRUE(WriteMinizipArchive(dir.path() + "plain.zip", entries));
  ASSERT_TRUE(WriteFileBytes(dir.path() + "p.zip",
                             std::string(70000, 'S') + ReadFileBytes(dir.path() + "plain.zip")));
  ZipReader zip(dir.path() + "p.zip");
  ASSERT_EQ(zip.entryCount(), static_cast<int>(entries.size()));
  for (int i = 0; i < zip.entryCount(); ++i) {
    ASSERT_EQ(zip.entry(i).name, entries[i].name);
    ASSERT_EQ(zip.Extract(i, dir.path() + "out.bin"), 0) << entries[i].name;
    ASSERT_EQ(ReadFileBytes(dir.path() + "out.bin"), entries[i].bytes) << entries[i].name;
  }
}

TEST(ZipReader, ChineseArchivePath) {
  ScratchDir dir;
  CreateFolders(dir.path() + "魔兽世界");
  const std::string path = dir.path() + "魔兽世界\\更新包.zip";
  ASSERT_TRUE(WriteFileBytes(path, PackageBytes("infozip_addon.zip")));
  EXPECT_EQ(ZipReader(path).entryCount(), 9);
}

struct AttributeCase {
  std::uint32_t external;
  bool folder;
};

class WindowsAttributesTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(WindowsAttributesTest, FolderBitFromEitherHalf) {
  EXPECT_EQ((WindowsAttributesOf(GetParam().external) & kDirectory) != 0, GetParam().folder)
      << std::hex << GetParam().external;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsAttributesTest,
    testing::Values(AttributeCase{0x10, true}, AttributeCase{0x41ed0010, true},
                    AttributeCase{0x41ed0000, true}, AttributeCase{0x40000000, true},
                    AttributeCase{0x81a40000, false}, AttributeCase{0xa1ff0000, false},
                    AttributeCase{0xc1ed0000, false}, AttributeCase{0x01800000, false},
                    AttributeCase{0x20, false}, AttributeCase{0, false}));

}  // namespace
}  // namespace update
