#include "shell/write_resource.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/unique_handle.h"
#include "tests/support/import_hook_win.h"
#include "tests/support/test_support.h"

namespace shell {
namespace {

// The test executable must have this resource linked in, because the tests pass their own module
// handle.
constexpr int kSkinResource = 111;
constexpr char kSkinType[] = "ZIPFILE";

ResourceWrite WriteSkin(const std::string& path) {
  return WriteResourceToFile(::GetModuleHandleA(nullptr), kSkinResource, kSkinType, path, false);
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WriteResourceToFile, WritesTheResourceWhole) {
  ScratchDir dir;
  const std::string path = dir.path() + "skin.zip";
  ASSERT_EQ(WriteSkin(path), ResourceWrite::kWritten);
  HRSRC found = ::FindResourceA(nullptr, MAKEINTRESOURCEA(kSkinResource), kSkinType);
  ASSERT_NE(found, nullptr);
  const std::string expected(
      static_cast<const char*>(::LockResource(::LoadResource(nullptr, found))),
      ::SizeofResource(nullptr, found));
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(WriteResourceToFile, ShortWriteIsAFailure) {
  // Linux's /dev/full, reached through Wine's Z: drive, takes no byte: every
  // write fails as on a full disk.
  EXPECT_EQ(WriteSkin("Z:\\dev\\full"), ResourceWrite::kFailed);
}

// A disk that fills up amid the file: the write takes half and says so.
class HalfWrittenSkin : public HookedCalls<HalfWrittenSkin> {
 public:
  static BOOL WINAPI Write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    return active().hook_.original()(file, bytes, size / 2, written, overlapped);
  }

  bool installed() const { return hook_.installed(); }

 private:
  ImportHook<decltype(::WriteFile)> hook_{"kernel32.dll", "WriteFile", &Write};
};

TEST(WriteResourceToFile, AFileWrittenInPartIsAFailureAndIsDeleted) {
  ScratchDir dir;
  const std::string path = dir.path() + "skin.zip";
  {
    HalfWrittenSkin halfWritten;
    ASSERT_TRUE(halfWritten.installed());
    EXPECT_EQ(WriteSkin(path), ResourceWrite::kFailed);
  }
  EXPECT_FALSE(Exists(path));
}

TEST(WriteResourceToFile, AFolderThatIsGoneIsAFailure) {
  ScratchDir dir;
  EXPECT_EQ(WriteSkin(dir.path() + "gone\\skin.zip"), ResourceWrite::kFailed);
  EXPECT_FALSE(Exists(dir.path() + "gone"));
}

TEST(WriteResourceToFile, AFileHeldForReadingOnlyIsInUseAndStaysAsItWas) {
  // As a running instance holds its skin.
  ScratchDir dir;
  const std::string path = dir.path() + "skin.zip";
  ASSERT_TRUE(WriteFileBytes(path, "held"));
  const UniqueFileHandle held(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(WriteSkin(path), ResourceWrite::kInUse);
  EXPECT_EQ(ReadFileBytes(path), "held");
}

TEST(WriteResourceToFile, MissingResourceWritesNothing) {
  ScratchDir dir;
  EXPECT_EQ(WriteResourceToFile(::GetModuleHandleA(nullptr), 999, kSkinType,
                                dir.path() + "none.zip", false),
            ResourceWrite::kNoResource);
  EXPECT_FALSE(Exists(dir.path() + "none.zip"));
}

}  // namespace
}  // namespace shell
