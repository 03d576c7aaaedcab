#include "update/staged_install.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/test_support.h"
#include "tests/update/update_test_helpers.h"

namespace update {
namespace {

struct GameFolder {
  ScratchDir dir;
  std::string addons = dir.path() + "Interface\\AddOns\\";
  std::string package = addons + "Lodestar.zip";
  GameFolder() { WriteInstalledAddon(addons); }
};

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ExpectNoWorkingFolders(const std::string& addons) {
  EXPECT_FALSE(Exists(addons + kStagingFolderName));
  EXPECT_FALSE(Exists(addons + kBackupFolderName));
}

const std::atomic<bool> kGoOn{false};

class WellFormedPackageTest : public testing::TestWithParam<const char*> {};

TEST_P(WellFormedPackageTest, InstallsEveryFolderFileAndKeepsTheRest) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes(GetParam())));
  auto expected = SnapshotTree(game.addons);

  ASSERT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kInstalled);

  std::string icon;
  for (int i = 0; i < 40; ++i) {
    for (int b = 0; b < 256; ++b) icon += static_cast<char>(b);
  }
  expected["Lodestar\\Lodestar.toc"] = {
      "## Interface: 30300\r\n## Version: 2.0.1\r\nLodestar.lua\r\n", FILE_ATTRIBUTE_ARCHIVE};
  std::string core = "-- new core\r\n";
  for (int i = 0; i < 400; ++i) core += "local x = 1\r\n";
  expected["Lodestar\\Lodestar.lua"] = {core, FILE_ATTRIBUTE_ARCHIVE};
  expected["Lodestar\\media\\icon.tga"] = {icon, FILE_ATTRIBUTE_ARCHIVE};
  expected["Lodestar_Options\\"] = {};
  expected["Lodestar_Options\\Lodestar_Options.toc"] = {
      "## Interface: 30300\r\n## Title: Options\r\n", FILE_ATTRIBUTE_ARCHIVE};
  expected["Lodestar_Options\\options.lua"] = {"-- options\r\n", FILE_ATTRIBUTE_ARCHIVE};
  if (std::string(GetParam()) == "python_addon.zip") {
    expected["Lodestar\\Locales\\"] = {};
    expected["Lodestar\\Locales\\zhCN.lua"] = {"-- written with backslashes\r\n",
                                               FILE_ATTRIBUTE_ARCHIVE};
  }
  auto actual = SnapshotTree(game.addons);
  // The package itself is the caller's to delete.
  actual.erase("Lodestar.zip");
  expected.erase("Lodestar.zip");
  EXPECT_EQ(actual, expected);
  ExpectNoWorkingFolders(game.addons);
}

INSTANTIATE_TEST_SUITE_P(Writers, WellFormedPackageTest,
                         testing::Values("infozip_addon.zip", "python_addon.zip"));

TEST(InstallPackage, EscapingNamesAreWrittenNowhere) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("python_addon.zip")));
  ASSERT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kInstalled);
  for (const std::string& path :
       {game.dir.path() + "Interface\\escaped.txt", game.dir.path() + "escaped_too.txt",
        game.dir.path() + "Interface\\escaped_too.txt", game.addons + "escaped.txt",
        game.addons + "install.txt", std::string("C:\\absolute\\escaped.txt"),
        std::string("C:\\absolute2\\escaped.txt"), std::string("C:\\escaped\\drive.txt"),
        game.addons + "absolute", game.addons + "C"}) {
    EXPECT_FALSE(Exists(path)) << path;
  }
}

TEST(InstallPackage, MinizipPackageWithUnixFolderEntries) {
  GameFolder game;
  ASSERT_TRUE(
      WriteMinizipArchive(game.package, {{"Lodestar/media", "", 0040755u << 16},
                                         {"Lodestar/media/icon.tga", "new icon", 0100644u << 16},
                                         {"Lodestar/sounds/", "", 0},
                                         {"Lodestar/sounds/ping.ogg", "ping", 0100644u << 16}}));
  ASSERT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kInstalled);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\media\\icon.tga"), "new icon");
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\sounds\\ping.ogg"), "ping");
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\kept.lua"), "-- not in any package\r\n");
}

class RejectedPackageTest : public testing::TestWithParam<const char*> {};

TEST_P(RejectedPackageTest, LeavesTheAddonByteForByte) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes(GetParam())));
  const auto before = SnapshotTree(game.addons);
  EXPECT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kDamaged);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

INSTANTIATE_TEST_SUITE_P(Packages, RejectedPackageTest,
                         testing::Values("damaged_middle.zip", "root_only.zip", "not_a_zip.zip"));

TEST(InstallPackage, MissingPackageChangesNothing) {
  GameFolder game;
  const auto before = SnapshotTree(game.addons);
  EXPECT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kDamaged);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

TEST(InstallPackage, FailedReplacementPutsEveryFileBack) {
  GameFolder game;
  // Entries replace files in archive order of the staging folder; one of the
  // installed files is held open without sharing, so its move fails after
  // others were already replaced and new folders made.
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.lua", "new core", 0},
                                                 {"Lodestar/media/icon.tga", "new icon", 0},
                                                 {"Lodestar/new/deep/file.lua", "new", 0},
                                                 {"Lodestar/Lodestar.toc", "new toc", 0},
                                                 {"OtherAddon/OtherAddon.toc", "new other", 0},
                                                 {"Zeta/zeta.lua", "zeta", 0}}));
  const auto before = SnapshotTree(game.addons);
  HANDLE held = ::CreateFileA((game.addons + "OtherAddon\\OtherAddon.toc").c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const InstallResult result = InstallPackage(game.package, game.addons, kGoOn);
  ::CloseHandle(held);
  EXPECT_EQ(result, InstallResult::kDamaged);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

TEST(InstallPackage, FolderWhereAFileGoesChangesNothing) {
  GameFolder game;
  CreateFolders(game.addons + "Lodestar\\Zeta.lua");
  ASSERT_TRUE(WriteMinizipArchive(
      game.package, {{"Lodestar/Lodestar.lua", "new core", 0}, {"Lodestar/Zeta.lua", "file", 0}}));
  const auto before = SnapshotTree(game.addons);
  EXPECT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kDamaged);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

TEST(InstallPackage, ReadOnlyInstalledFileIsReplaced) {
  GameFolder game;
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.toc", "## Version: 3", 0}}));
  ASSERT_TRUE(::GetFileAttributesA((game.addons + "Lodestar\\Lodestar.toc").c_str()) &
              FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kInstalled);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\Lodestar.toc"), "## Version: 3");
}

TEST(InstallPackage, LeftoverWorkingFoldersAreCleared) {
  GameFolder game;
  CreateFolders(game.addons + kStagingFolderName + "\\Lodestar");
  ASSERT_TRUE(WriteFileBytes(game.addons + kStagingFolderName + "\\Lodestar\\stale.lua", "x"));
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.lua", "new core", 0}}));
  ASSERT_EQ(InstallPackage(game.package, game.addons, kGoOn), InstallResult::kInstalled);
  EXPECT_FALSE(Exists(game.addons + "Lodestar\\stale.lua"));
  ExpectNoWorkingFolders(game.addons);
}

TEST(InstallPackage, RaisedCancelChangesNothing) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("infozip_addon.zip")));
  const auto before = SnapshotTree(game.addons);
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(InstallPackage(game.package, game.addons, cancel), InstallResult::kCancelled);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

}  // namespace
}  // namespace update
