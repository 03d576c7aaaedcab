// Reads the skin archive the way the program does: from this executable's own
// resource, written to a file and opened with minizip, looking members up by
// their names in the ANSI code page.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/skin/skin_facts.h"
#include "tests/support/test_support.h"

namespace {

using SkinImage = skin_facts::Image;

// The value unzLocateFile takes for ignoring case; 1 would compare exactly.
constexpr int kCaseInsensitive = 2;
// Colour types from the PNG header: 2 is RGB, 6 is RGB with an alpha channel.
constexpr uint8_t kPngRgb = 2;
constexpr uint8_t kPngRgba = 6;

// Copies the resource out of the loaded module. An empty string stands for a missing or unloadable
// resource, which SetUp turns into a failure.
std::string ReadEmbeddedSkin() {
  HRSRC found = ::FindResourceA(nullptr, MAKEINTRESOURCEA(111), "ZIPFILE");
  if (!found) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const char* bytes = static_cast<const char*>(::LockResource(loaded));
  return bytes ? std::string(bytes, ::SizeofResource(nullptr, found)) : std::string();
}

struct UnzipCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using UniqueUnzip = std::unique_ptr<void, UnzipCloser>;

// Gives each test its own copy of the archive on disk, opened afresh, so no test inherits
// another's current member.
class EmbeddedSkinArchive : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use archive_ without
  // checking it.
  void SetUp() override {
    const std::string skin = ReadEmbeddedSkin();
    ASSERT_FALSE(skin.empty()) << "no ZIPFILE resource 111";
    path_ = scratch_.path() + "WaypostSkin.zip";
    ASSERT_TRUE(WriteFileBytes(path_, skin));
    archive_.reset(unzOpen64(path_.c_str()));
    ASSERT_TRUE(archive_) << "minizip cannot open the embedded archive";
  }

  // The first bytes of a member, or nothing when it cannot be found or read.
  std::string ReadMember(const char* name, size_t limit) {
    if (unzLocateFile(archive_.get(), name, kCaseInsensitive) != UNZ_OK) return {};
    if (unzOpenCurrentFile(archive_.get()) != UNZ_OK) return {};
    std::vector<char> buffer(limit);
    // Returns the count of bytes read, which is less than limit for a short member, or a negative
    // error code.
    const int read =
        unzReadCurrentFile(archive_.get(), buffer.data(), static_cast<unsigned>(limit));
    unzCloseCurrentFile(archive_.get());
    return read > 0 ? std::string(buffer.data(), read) : std::string();
  }

  // The order matters: members are destroyed from the last up, so archive_ closes the file before
  // scratch_ deletes its folder. Windows does not normally delete a file that is still open.
  ScratchDir scratch_;
  std::string path_;
  UniqueUnzip archive_;
};

// The bytes 00 00 01 2C give 300. Each char goes through uint8_t first, since a signed char of
// 0x80 or more would spread its sign over the higher bits. The caller makes sure that at + 3 is
// inside the string.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) |
         uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

class EmbeddedSkinImage : public EmbeddedSkinArchive,
                          public ::testing::WithParamInterface<SkinImage> {};

TEST_P(EmbeddedSkinImage, IsFoundByItsAnsiNameWithItsSizeAndChannels) {
  const SkinImage& image = GetParam();
  // 26 bytes reach just past the last field checked: signature at 0, chunk length at 8, chunk type
  // at 12, width at 16, height at 20, bit depth at 24 and colour type at 25.
  const std::string header = ReadMember(image.name, 26);
  ASSERT_EQ(header.size(), 26u) << "member not found: " << image.name;
  EXPECT_EQ(header.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(header.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian32(header, 16), image.width);
  EXPECT_EQ(BigEndian32(header, 20), image.height);
  EXPECT_EQ(static_cast<uint8_t>(header[24]), 8);
  EXPECT_EQ(static_cast<uint8_t>(header[25]), image.alpha ? kPngRgba : kPngRgb);
}

INSTANTIATE_TEST_SUITE_P(AllImages, EmbeddedSkinImage, ::testing::ValuesIn(skin_facts::kImages));

TEST_F(EmbeddedSkinArchive, HoldsTheLayoutAndTheImagesAndNothingElse) {
  unz_global_info64 info{};
  ASSERT_EQ(unzGetGlobalInfo64(archive_.get(), &info), UNZ_OK);
  // One more for the layout. This is only a count; the names are looked up by the other tests.
  EXPECT_EQ(info.number_entry, std::size(skin_facts::kImages) + 1);
  EXPECT_EQ(info.size_comment, 0u);
}

TEST_F(EmbeddedSkinArchive, LayoutIsUtf8WithByteOrderMark) {
  const std::string start = ReadMember("UIMain.xml", 64);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(start.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"", 0), 0u) << start;
}

TEST_F(EmbeddedSkinArchive, MembersAreFoundIgnoringLetterCase) {
  EXPECT_EQ(ReadMember("uimain.XML", 3), "\xEF\xBB\xBF");
  EXPECT_EQ(ReadMember("LODESTAR_ON.PNG", 4), "\x89PNG");
}

}  // namespace
