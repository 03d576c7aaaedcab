/*
 * Checks how files are probed, deleted and created, using scratch folders on the real file system.
 * FileExists is tried on files, folders, missing paths and a locked file, ForceDeleteFile on a
 * file whose attributes resist deletion, and CreateEmptyFile for its old content, its sharing and
 * its error code. A hook on the CreateFileA import records the dispositions asked for, so one test
 * can tell how a file was made and not just that it is there.
 */
#include "common/files.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/import_hook_win.h"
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
  // The first path fails at the file itself, this one already at its folder; both errors have to
  // read as absent.
  EXPECT_FALSE(FileExists(dir.path() + "no such folder\\Wow.exe"));
}

TEST(FileExists, FolderIsAbsent) {
  ScratchDir dir;
  CreateFolders(dir.path() + "Wow.exe");
  EXPECT_FALSE(FileExists(dir.path() + "Wow.exe"));
  EXPECT_FALSE(FileExists(dir.path()));
}

// Share mode 0 on the held handle makes other opens fail, so the expected answer tells whether the
// file can be opened, not whether its directory entry is there.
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
  // Plain DeleteFileA refuses a read-only file, so the helper has to clear that attribute before
  // it deletes.
  ASSERT_TRUE(::SetFileAttributesA(
      path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_TRUE(ForceDeleteFile(path));
  EXPECT_EQ(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(ForceDeleteFile(path));
}

// The dispositions the program's CreateFileA calls ask for while it lives.
class CreateDispositions : public HookedCalls<CreateDispositions> {
 public:
  bool installed() const { return hook_.installed(); }
  const std::vector<DWORD>& asked() const { return asked_; }

 private:
  static HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
    CreateDispositions& self = active();
    self.asked_.push_back(disposition);
    // Recording comes before the real call, so nothing runs after it that could change the last
    // error the caller reads.
    return self.hook_.original()(name, access, share, security, disposition, flags, templateFile);
  }

  std::vector<DWORD> asked_;
  // Declared after asked_, so the list exists before the hook can record into it and outlives the
  // hook on destruction.
  ImportHook<decltype(::CreateFileA)> hook_{"kernel32.dll", "CreateFileA", &Create};
};

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Emptying a file it has just made would have Wine on ext4 write the file out
// when it closes, and the next flush anywhere wait for it.
TEST(CreateEmptyFile, MakesAMissingFileAsNewWithoutEmptyingIt) {
  ScratchDir dir;
  const std::string path = dir.path() + "Lodestar.zip";
  std::vector<DWORD> asked;
  {
    CreateDispositions dispositions;
    ASSERT_TRUE(dispositions.installed());
    UniqueFileHandle file = CreateEmptyFile(path);
    asked = dispositions.asked();
    ASSERT_TRUE(file);
    EXPECT_TRUE(WriteAll(file.get(), "PK"));
  }
  // Exactly one open is allowed: a probe through CreateFileA beforehand would show up as a second
  // entry.
  EXPECT_EQ(asked, std::vector<DWORD>{CREATE_NEW});
  EXPECT_EQ(ReadFileBytes(path), "PK");
}

TEST(CreateEmptyFile, EmptiesAFileAlreadyThere) {
  ScratchDir dir;
  const std::string path = dir.path() + "Lodestar.zip";
  // If the old content stayed, the file would read back as PK followed by 19998 x's.
  ASSERT_TRUE(WriteFileBytes(path, std::string(20000, 'x')));
  {
    UniqueFileHandle file = CreateEmptyFile(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(WriteAll(file.get(), "PK"));
  }
  EXPECT_EQ(ReadFileBytes(path), "PK");
}

TEST(CreateEmptyFile, LetsOthersReadButNotWrite) {
  ScratchDir dir;
  const std::string path = dir.path() + "Lodestar.zip";
  UniqueFileHandle file = CreateEmptyFile(path);
  ASSERT_TRUE(file);
  // Both openers share reading and writing, so a failure comes from what the first handle denies.
  // Without FILE_SHARE_WRITE the reader would fail too, because the first handle has write access.
  const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE;
  UniqueFileHandle reader(
      ::CreateFileA(path.c_str(), GENERIC_READ, everyone, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader);
  UniqueFileHandle writer(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, everyone, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(CreateEmptyFile, FailsWithTheReasonInAMissingFolder) {
  ScratchDir dir;
  UniqueFileHandle file = CreateEmptyFile(dir.path() + "missing\\Lodestar.zip");
  EXPECT_FALSE(file);
  // The caller learns the reason from GetLastError, so nothing on the way out of CreateEmptyFile
  // may overwrite it.
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace common
