/*
 * Follows the game folder from the registry to the launcher. The registry tests write an
 * InstallPath value, read it back with GetWowInstallPath and, for start-up, pass the result to
 * LoadWowPath, whose effects show in a recording view and a fetch counter. They share one key
 * under HKEY_LOCAL_MACHINE, so they need the right to write there and must not run side by side on
 * one registry. The last part checks the file dialog's record and the folder derived from a chosen
 * file without opening a dialog.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "core/game_directory_win.h"
#include "core/launcher.h"
#include "tests/core/game_folder.h"
#include "tests/core/recording_view.h"
#include "tests/support/test_support.h"
#include "common/unique_handle.h"

namespace core {
namespace {

constexpr char kWow64Key[] = "SOFTWARE\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";
constexpr char kPlainKey[] = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft";

// The game's registry entry in the test prefix, written where a 64-bit
// Windows keeps it for 32-bit programs, and removed again afterwards.
class InstallPathEntry {
 public:
  // Clears before use as well, so an entry left by an aborted run does not leak into the test.
  InstallPathEntry() { Remove(); }
  ~InstallPathEntry() { Remove(); }

  // Makes the key without its value. A failed ASSERT returns from this helper alone; the calling
  // test goes on.
  void CreateKey() const {
    HKEY created = nullptr;
    // The 64-bit view is named explicitly because the path already contains Wow6432Node; a 32-bit
    // build would otherwise work in its own redirected view.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWow64Key, 0, nullptr, 0,
                                KEY_WRITE | KEY_WOW64_64KEY, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(created);
  }

  // Writes the value as text with its terminating NUL.
  void Write(const std::string& value) const { WriteBytes(value.c_str(), value.size() + 1); }

  // Passes count on as it stands, so a test can store bytes that go on behind a NUL.
  void WriteBytes(const char* bytes, std::size_t count, DWORD type = REG_SZ) const {
    HKEY created = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWow64Key, 0, nullptr, 0,
                                KEY_WRITE | KEY_WOW64_64KEY, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    // Owns the key from here, so it is closed even if the assertion below returns early.
    const UniqueRegistryKey key(created);
    ASSERT_EQ(::RegSetValueExA(key.get(), "InstallPath", 0, type,
                               reinterpret_cast<const BYTE*>(bytes), static_cast<DWORD>(count)),
              ERROR_SUCCESS);
  }

 private:
  // Deletes the key before its parent, since RegDeleteKeyExA does not remove a key that has
  // subkeys. The results are ignored: either key may be absent, and a parent with other subkeys
  // stays.
  static void Remove() {
    ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kWow64Key, KEY_WOW64_64KEY, 0);
    ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wow6432Node\\Blizzard Entertainment",
                      KEY_WOW64_64KEY, 0);
  }
};

// ---- Where the entry is ----

// The test system is 64-bit; this build may be the 32-bit or the 64-bit one.
TEST(IsWow64, IsTrueExactlyForThe32BitBuildOnThe64BitTestSystem) {
  // A 32-bit build has 4-byte pointers and runs under WOW64 on this system; with 8-byte pointers
  // the answer must be false.
  EXPECT_EQ(IsWow64(), sizeof(void*) == 4);
}

TEST(RunsOn64BitWindows, IsTrueForEitherBuildOnThe64BitTestSystem) {
  EXPECT_TRUE(RunsOn64BitWindows());
}

TEST(WowInstallKeyPath, NamesTheNodeFor32BitProgramsOn64BitWindows) {
  EXPECT_STREQ(WowInstallKeyPath(true), kWow64Key);
  EXPECT_STREQ(WowInstallKeyPath(false), kPlainKey);
}

TEST(GetWowInstallPath, ReadsTheEntryWhereA32BitInstallerLeavesIt) {
  InstallPathEntry entry;
  // A 32-bit installer writes the plain path in its own (32-bit) view; the
  // system keeps it in the Wow6432Node of the 64-bit registry.
  HKEY created = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPlainKey, 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &created, nullptr),
            ERROR_SUCCESS);
  {
    const UniqueRegistryKey key(created);
    const char value[] = "C:\\Program Files (x86)\\World of Warcraft\\";
    // sizeof value includes the terminating NUL, which belongs to the stored text.
    ASSERT_EQ(::RegSetValueExA(key.get(), "InstallPath", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(value), sizeof value),
              ERROR_SUCCESS);
  }
  HKEY seen = nullptr;
  // Proves first that the system moved the plain path into the node. Without this, a failure below
  // could not be told from a value stored elsewhere.
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWow64Key, 0, KEY_READ | KEY_WOW64_64KEY, &seen),
            ERROR_SUCCESS);
  ::RegCloseKey(seen);

  EXPECT_EQ(GetWowInstallPath(), "C:\\Program Files (x86)\\World of Warcraft\\");
}

// ---- What the value holds ----

struct ValueCase {
  const char* name;
  std::string stored;
  std::string read;
};

class InstallPathValueTest : public ::testing::TestWithParam<ValueCase> {};

// A value over the limit reads as missing and is not cut short, because a truncated path could
// name another folder.
TEST_P(InstallPathValueTest, IsReadAsStoredOrAsMissing) {
  const ValueCase& c = GetParam();
  InstallPathEntry entry;
  entry.Write(c.stored);
  EXPECT_EQ(GetWowInstallPath(), c.read);
}

// 3 + 1019 + 1 makes 1023 bytes, or 1024 with the NUL; the next text is one byte longer and no
// longer accepted.
const std::string kFolder1023 = "C:\\" + std::string(1019, 'w') + "\\";
const std::string kFolder1024 = "C:\\" + std::string(1020, 'w') + "\\";

// The text comes back as stored, with or without a closing backslash; adding a missing one is left
// to LoadWowPath.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallPathValueTest,
    ::testing::Values(ValueCase{"WithBackslash", "C:\\Program Files (x86)\\World of Warcraft\\",
                                "C:\\Program Files (x86)\\World of Warcraft\\"},
                      ValueCase{"WithoutBackslashAsStored", "D:\\Games\\World of Warcraft",
                                "D:\\Games\\World of Warcraft"},
                      ValueCase{"ChineseFolder", "D:\\游戏\\魔兽世界\\", "D:\\游戏\\魔兽世界\\"},
                      ValueCase{"Exactly1023Bytes", kFolder1023, kFolder1023},
                      ValueCase{"1024BytesIsTooLong", kFolder1024, ""},
                      ValueCase{"FarTooLong", std::string(5000, 'w'), ""},
                      ValueCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST(GetWowInstallPath, MissingKeyGivesNothing) {
  InstallPathEntry entry;
  EXPECT_EQ(GetWowInstallPath(), "");
}

TEST(GetWowInstallPath, MissingValueGivesNothing) {
  InstallPathEntry entry;
  entry.CreateKey();
  EXPECT_EQ(GetWowInstallPath(), "");
}

TEST(GetWowInstallPath, StopsAtTheFirstNul) {
  InstallPathEntry entry;
  const char bytes[] = "C:\\WoW\\\0junk";
  // REG_BINARY keeps the bytes as they are, so the junk behind the NUL really is stored. The
  // expected result also shows that a value need not have a text type to be read.
  entry.WriteBytes(bytes, sizeof bytes, REG_BINARY);
  EXPECT_EQ(GetWowInstallPath(), "C:\\WoW\\");
}

// ---- Start-up discovery ----

std::optional<update::Manifest> UpToDateManifest() {
  update::Manifest manifest;
  manifest.version = "1.0";
  manifest.changeLog = "log";
  return manifest;
}

TEST(LoadWowPath, RunsTheRefreshCycleForTheRegisteredFolder) {
  GameFolder game("魔兽世界\\");
  game.AddGame();
  game.AddVersion("1.0");
  InstallPathEntry entry;
  entry.Write(game.path());
  RecordingView view;
  int fetches = 0;
  // The callback delivers the manifest before it returns, so the cycle is finished when
  // LoadWowPath comes back and the checks need no waiting. It captures the launcher by reference
  // while that is still being constructed, which works as long as the constructor does not call
  // it.
  Launcher launcher(view, [&launcher, &fetches] {
    ++fetches;
    launcher.ManifestArrived(UpToDateManifest());
    return true;
  });

  launcher.LoadWowPath(GetWowInstallPath());

  EXPECT_EQ(launcher.state().gameDirectory, game.path());
  EXPECT_EQ(fetches, 1);
  // Guards the indexes below: with fewer than two writes, size() - 2 would wrap. Writes between
  // the path and the last two are left open.
  ASSERT_GE(view.writes.size(), 2u);
  EXPECT_EQ(view.writes[1], "ShowGamePath " + game.path());
  EXPECT_EQ(view.writes[view.writes.size() - 2], "ShowVersion 当前版本：1.0");
  EXPECT_EQ(view.writes.back(), "EnableLaunch true");
}

TEST(LoadWowPath, AddsTheMissingBackslashSoTheGameIsFound) {
  GameFolder game;
  game.AddGame();
  std::string withoutBackslash = game.path();
  // Takes off the closing backslash. Appending Wow.exe directly to the rest would name a file
  // beside the folder, not in it.
  withoutBackslash.pop_back();
  InstallPathEntry entry;
  entry.Write(withoutBackslash);
  RecordingView view;
  Launcher launcher(view, [&launcher] {
    launcher.ManifestArrived(UpToDateManifest());
    return true;
  });

  launcher.LoadWowPath(GetWowInstallPath());

  EXPECT_EQ(launcher.state().gameDirectory, game.path());
  ASSERT_FALSE(view.writes.empty());
  EXPECT_EQ(view.writes.back(), "EnableLaunch true");
}

TEST(LoadWowPath, WithoutAnEntryTouchesNothing) {
  // The first round has no key, the second a value with empty text. Both read as an empty path,
  // for which the launcher must neither write to the view nor fetch. The entry is built anew in
  // the loop, so the rounds do not share one.
  for (const bool createValue : {false, true}) {
    InstallPathEntry entry;
    if (createValue) entry.Write("");
    RecordingView view;
    int fetches = 0;
    Launcher launcher(view, [&fetches] {
      ++fetches;
      return false;
    });

    launcher.LoadWowPath(GetWowInstallPath());

    EXPECT_TRUE(view.writes.empty());
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(launcher.state().gameDirectory, "");
  }
}

// ---- The path choice ----

TEST(GameExecutableDialog, AsksForWowExeOnly) {
  char file[MAX_PATH];
  std::memset(file, 'x', sizeof file);
  // An invented value that is just stored and compared; it does not have to name a window.
  const HWND owner = reinterpret_cast<HWND>(0x1234);

  const OPENFILENAMEA record = GameExecutableDialog(owner, file);

  // The whole record, with the Windows 2000 members: 88 bytes in the 32-bit
  // build, 152 in the 64-bit one.
  EXPECT_EQ(record.lStructSize, sizeof(void*) == 4 ? 88u : 152u);
  EXPECT_EQ(record.hwndOwner, owner);
  ASSERT_NE(record.lpstrFilter, nullptr);
  // The filter is a list of NUL-ended texts, so a text comparison would stop after the first. Two
  // texts of 8 bytes and the NUL that closes the list make 17.
  EXPECT_EQ(std::memcmp(record.lpstrFilter, "Wow.exe\0Wow.exe\0\0", 17), 0);
  EXPECT_EQ(record.nFilterIndex, 0u);
  EXPECT_EQ(record.lpstrFile, file);
  EXPECT_EQ(record.nMaxFile, 260u);
  EXPECT_STREQ(record.lpstrTitle, "请选择《魔兽世界》运行文件 Wow.exe");
  EXPECT_EQ(record.Flags, 0x81800u);
  // The members from here on must be null or zero, because the file dialog reads them; leftover
  // stack bytes would be taken for pointers or options.
  EXPECT_EQ(record.hInstance, nullptr);
  EXPECT_EQ(record.lpstrCustomFilter, nullptr);
  EXPECT_EQ(record.lpstrFileTitle, nullptr);
  EXPECT_EQ(record.lpstrInitialDir, nullptr);
  EXPECT_EQ(record.lpstrDefExt, nullptr);
  EXPECT_EQ(record.lpfnHook, nullptr);
  EXPECT_EQ(record.lpTemplateName, nullptr);
  EXPECT_EQ(record.lCustData, 0);
  EXPECT_EQ(record.FlagsEx, 0u);
}

struct ChosenCase {
  const char* chosen;
  const char* candidate;
};

class CandidateFromChosenFileTest : public ::testing::TestWithParam<ChosenCase> {};

TEST_P(CandidateFromChosenFileTest, IsTheFolderWithOneBackslash) {
  EXPECT_EQ(CandidateFromChosenFile(GetParam().chosen), GetParam().candidate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CandidateFromChosenFileTest,
    ::testing::Values(ChosenCase{"D:\\Games\\World of Warcraft\\Wow.exe",
                                 "D:\\Games\\World of Warcraft\\"},
                      ChosenCase{"C:\\Wow.exe", "C:\\"},
                      ChosenCase{"D:/Games/WoW/Wow.exe", "D:/Games/WoW\\"},
                      ChosenCase{"D:\\游戏\\魔兽世界\\Wow.exe", "D:\\游戏\\魔兽世界\\"},
                      ChosenCase{"D:\\Games\\WoW\\Other.exe", "D:\\Games\\WoW\\"}));

}  // namespace
}  // namespace core
