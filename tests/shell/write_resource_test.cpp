/*
 * Writes a resource of the test executable to a scratch file and compares it byte for byte with
 * the resource in memory. Two failures follow: a target that takes no data, and a resource id that
 * is not there.
 */
#include "shell/write_resource.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/test_support.h"

namespace shell {
namespace {

// The test executable must have this resource linked in, because the tests pass their own module
// handle.
constexpr int kSkinResource = 111;
constexpr char kSkinType[] = "ZIPFILE";

TEST(WriteResourceToFile, WritesTheResourceWhole) {
  ScratchDir dir;
  const std::string path = dir.path() + "skin.zip";
  ASSERT_TRUE(
      WriteResourceToFile(::GetModuleHandleA(nullptr), kSkinResource, kSkinType, path, false));
  // A null module is the running executable too, so both sides read the same resource.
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
  EXPECT_FALSE(WriteResourceToFile(::GetModuleHandleA(nullptr), kSkinResource, kSkinType,
                                   "Z:\\dev\\full", false));
}

TEST(WriteResourceToFile, MissingResourceWritesNothing) {
  ScratchDir dir;
  EXPECT_FALSE(WriteResourceToFile(::GetModuleHandleA(nullptr), 999, kSkinType,
                                   dir.path() + "none.zip", false));
  // A file left behind, even an empty one, fails the test.
  EXPECT_EQ(::GetFileAttributesA((dir.path() + "none.zip").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace shell
