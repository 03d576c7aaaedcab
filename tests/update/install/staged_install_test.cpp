#include "update/install/staged_install.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/unique_handle.h"
#include "tests/support/import_hook_win.h"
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
  EXPECT_FALSE(Exists(addons + kJournalFileName));
  EXPECT_FALSE(Exists(addons + kStagingFolderName));
  EXPECT_FALSE(Exists(addons + kBackupFolderName));
}

const std::atomic<bool> kGoOn{false};

// Installs as a run does, with the AddOns folder's journal held, and deletes
// the replaced copy after an install; afterwards the journal is gone unless a
// swap could not be put back.
InstallResult InstallWithJournal(const GameFolder& game, const std::atomic<bool>& cancel) {
  InstallJournal journal;
  if (journal.Open(game.addons, true) != InstallJournal::OpenResult::kOpened) {
    ADD_FAILURE() << "journal";
    return InstallResult::kDamaged;
  }
  // No package named: a package that is not installed stays for the test to see.
  journal.Write(JournalRecord{});
  const InstallResult result = InstallPackage(game.package, game.addons, journal, cancel);
  if (result == InstallResult::kInstalled) {
    EXPECT_TRUE(FinishInterruptedRun(journal, game.addons));
  }
  return result;
}

class WellFormedPackageTest : public testing::TestWithParam<const char*> {};

TEST_P(WellFormedPackageTest, InstallsEveryFolderFileAndKeepsTheRest) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes(GetParam())));
  auto expected = SnapshotTree(game.addons);

  ASSERT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kInstalled);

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
  // An installed package is deleted.
  expected.erase("Lodestar.zip");
  EXPECT_EQ(SnapshotTree(game.addons), expected);
  ExpectNoWorkingFolders(game.addons);
}

INSTANTIATE_TEST_SUITE_P(Writers, WellFormedPackageTest,
                         testing::Values("infozip_addon.zip", "python_addon.zip"));

std::string LogOf(const ScratchDir& folder) {
  return ReadFileBytes(folder.path() + common::kDiagnosticLogName);
}

struct RefusedCase {
  const char* package;  // refused_<package>.zip
  const char* logged;   // the entry's name as the log shows it
};

class RefusedEntryTest : public testing::TestWithParam<RefusedCase> {};

// One entry among the addon's files that no Windows folder can hold as named
// (it would be trimmed, refused or opened as a device), or that would land
// outside the staging folder or in a working folder: the package is damaged,
// nothing is written anywhere, and the log names the entry.
TEST_P(RefusedEntryTest, MakesThePackageDamagedAndIsWrittenNowhere) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package,
                             PackageBytes(std::string("refused_") + GetParam().package + ".zip")));
  const auto before = SnapshotTree(game.dir.path());
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  EXPECT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kDamaged);
  common::StartDiagnosticLog("");

  EXPECT_EQ(SnapshotTree(game.dir.path()), before);
  for (const char* outside :
       {"C:\\absolute\\escaped.txt", "C:\\absolute2\\escaped.txt", "C:\\escaped\\drive.txt"}) {
    EXPECT_FALSE(Exists(outside)) << outside;
  }
  const std::string log = LogOf(logFolder);
  EXPECT_NE(log.find(std::string("extract ") + GetParam().logged + " : "), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedEntryTest,
    testing::Values(
        RefusedCase{"parent", "../escaped.txt"},
        RefusedCase{"parent_inside", "Lodestar/../../escaped_too.txt"},
        RefusedCase{"absolute", "/absolute/escaped.txt"},
        RefusedCase{"absolute_backslash", "\\absolute2\\escaped.txt"},
        RefusedCase{"drive", "C:/escaped/drive.txt"}, RefusedCase{"aux", "Lodestar/aux.lua"},
        RefusedCase{"con", "Lodestar/con"}, RefusedCase{"nul", "Lodestar/nul.txt"},
        RefusedCase{"com1", "Lodestar/Sounds/com1"}, RefusedCase{"lpt9", "Lodestar/lpt9.lua"},
        RefusedCase{"device_folder", "Lodestar/CON/x.lua"},
        RefusedCase{"dot", "Lodestar/Lodestar.lua."},
        RefusedCase{"space", "Lodestar/media /icon.tga"},
        RefusedCase{"colon", "Lodestar/Lodestar.lua:stream"}, RefusedCase{"star", "Lodestar/*.lua"},
        RefusedCase{"question", "Lodestar/what?.lua"},
        RefusedCase{"quote", "Lodestar/\"quoted\".lua"}, RefusedCase{"less", "Lodestar/<x.lua"},
        RefusedCase{"greater", "Lodestar/x>.lua"}, RefusedCase{"bar", "Lodestar/a|b.lua"},
        RefusedCase{"control", "Lodestar/a?.lua"},
        RefusedCase{"staging", "Lodestar.staging/Lodestar/Lodestar.lua"},
        RefusedCase{"replaced", "Lodestar.replaced/Lodestar/Lodestar.lua"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.package; });

// 運 (DF 5C), 誠 (D5 5C) and 淺 (9C 5C) end in a byte with the value of "\":
// files and folders so named are installed like any other, and the player's
// files so named that the package lacks stay.
struct DoubleByteNames {
  GameFolder game;
  std::map<std::string, FileState> before;

  DoubleByteNames() {
    CreateFolders(game.addons + "Lodestar\\Sounds");
    EXPECT_TRUE(WriteFileBytes(game.addons + "Lodestar\\Sounds\\運", "old sound"));
    EXPECT_TRUE(WriteFileBytes(game.addons + "Lodestar\\Sounds\\淺", "the player's sound"));
    EXPECT_TRUE(WriteFileBytes(game.addons + "Lodestar\\腬", "the player's file"));
    EXPECT_TRUE(WriteFileBytes(game.package, PackageBytes("infozip_gbk_names.zip")));
    before = SnapshotTree(game.addons);
    // Extracted whole, the package is deleted before the first move.
    before.erase("Lodestar.zip");
  }
};

TEST(InstallPackage, NamesEndingInTheSecondByteOfACharacterAreInstalled) {
  DoubleByteNames names;
  ASSERT_EQ(InstallWithJournal(names.game, kGoOn), InstallResult::kInstalled);
  auto expected = names.before;
  expected["Lodestar\\Lodestar.toc"] = {
      "## Interface: 30300\r\n## Version: 2.0.1\r\nLodestar.lua\r\n", FILE_ATTRIBUTE_ARCHIVE};
  expected["Lodestar\\Sounds\\運"] = {"new sound of 運\r\n", FILE_ATTRIBUTE_ARCHIVE};
  expected["Lodestar\\淺\\"] = {};
  expected["Lodestar\\淺\\誠"] = {"new file in a new folder\r\n", FILE_ATTRIBUTE_ARCHIVE};
  EXPECT_EQ(SnapshotTree(names.game.addons), expected);
  ExpectNoWorkingFolders(names.game.addons);
}

TEST(InstallPackage, MinizipPackageWithUnixFolderEntries) {
  GameFolder game;
  ASSERT_TRUE(
      WriteMinizipArchive(game.package, {{"Lodestar/media", "", 0040755u << 16},
                                         {"Lodestar/media/icon.tga", "new icon", 0100644u << 16},
                                         {"Lodestar/sounds/", "", 0},
                                         {"Lodestar/sounds/ping.ogg", "ping", 0100644u << 16}}));
  ASSERT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kInstalled);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\media\\icon.tga"), "new icon");
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\sounds\\ping.ogg"), "ping");
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\kept.lua"), "-- not in any package\r\n");
}

class RejectedPackageTest : public testing::TestWithParam<const char*> {};

TEST_P(RejectedPackageTest, LeavesTheAddonByteForByte) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes(GetParam())));
  const auto before = SnapshotTree(game.addons);
  EXPECT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kDamaged);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

INSTANTIATE_TEST_SUITE_P(Packages, RejectedPackageTest,
                         testing::Values("damaged_middle.zip", "damaged_directory.zip",
                                         "root_only.zip", "not_a_zip.zip", "declared_bomb.zip",
                                         "understated.zip", "short_deflated.zip",
                                         "short_stored.zip", "crowded_directory.zip",
                                         "long_names.zip"));

TEST(InstallPackage, APackageDeclaredLargerThanAnyAddonIsRefusedBeforeExtracting) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("declared_bomb.zip")));
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  EXPECT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kDamaged);
  common::StartDiagnosticLog("");
  // Refused on what the central directory declares: 2 x 1.5 GiB.
  const std::string log = ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
  EXPECT_NE(log.find("would unpack to 3221225472 bytes, more than a package may (2147483648)"),
            std::string::npos)
      << log;
  EXPECT_FALSE(Exists(game.addons + kStagingFolderName));
}

TEST(InstallPackage, MissingPackageChangesNothing) {
  GameFolder game;
  const auto before = SnapshotTree(game.addons);
  EXPECT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kDamaged);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

TEST(InstallPackage, FailedReplacementPutsEverythingBack) {
  GameFolder game;
  // Top-level folders move in name order, new ones first: Alpha and Zeta move
  // in, Lodestar lends its kept file to the new copy and is swapped, then
  // OtherAddon, held open without sharing, cannot move aside.
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.lua", "new core", 0},
                                                 {"Lodestar/media/icon.tga", "new icon", 0},
                                                 {"Lodestar/new/deep/file.lua", "new", 0},
                                                 {"Lodestar/Lodestar.toc", "new toc", 0},
                                                 {"OtherAddon/OtherAddon.toc", "new other", 0},
                                                 {"Alpha/alpha.lua", "alpha", 0},
                                                 {"Zeta/zeta.lua", "zeta", 0}}));
  const auto before = SnapshotTree(game.addons);
  HANDLE held = ::CreateFileA((game.addons + "OtherAddon").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const InstallResult result = InstallWithJournal(game, kGoOn);
  ::CloseHandle(held);
  EXPECT_EQ(result, InstallResult::kDamaged);
  // Once extracted, the package is not needed again.
  auto expected = before;
  expected.erase("Lodestar.zip");
  EXPECT_EQ(SnapshotTree(game.addons), expected);
  ExpectNoWorkingFolders(game.addons);
}

TEST(InstallPackage, InstalledEntriesThePackageLacksStayAsTheyWere) {
  GameFolder game;
  CreateFolders(game.addons + "Lodestar\\old\\deep");
  CreateFolders(game.addons + "Lodestar\\empty");
  ASSERT_TRUE(WriteFileBytes(game.addons + "Lodestar\\old\\deep\\x.lua", "old x"));
  ASSERT_TRUE(WriteFileBytes(game.addons + "Lodestar\\media\\extra.tga", "extra"));
  ::SetFileAttributesA((game.addons + "Lodestar\\kept.lua").c_str(),
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.lua", "new core", 0},
                                                 {"Lodestar/MEDIA/icon.tga", "new icon", 0}}));
  auto expected = SnapshotTree(game.addons);
  expected["Lodestar\\Lodestar.lua"] = {"new core", FILE_ATTRIBUTE_ARCHIVE};
  expected["Lodestar\\media\\icon.tga"] = {"new icon", FILE_ATTRIBUTE_ARCHIVE};
  expected.erase("Lodestar.zip");

  ASSERT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kInstalled);

  // The package's spelling of a folder's name wins (Windows tells no
  // difference); what the old folder held beside the package's file is in it.
  std::map<std::string, FileState> actual;
  for (const auto& [path, state] : SnapshotTree(game.addons)) {
    std::string name = path;
    if (name.rfind("Lodestar\\MEDIA\\", 0) == 0) name.replace(9, 5, "media");
    actual[name] = state;
  }
  EXPECT_EQ(actual, expected);
  ExpectNoWorkingFolders(game.addons);
}

struct MismatchCase {
  const char* name;
  const char* installedFolder;  // made below the AddOns folder; may be empty
  const char* installedFile;    // written below the AddOns folder; may be empty
  const char* packagedFile;
};

class MismatchedTreesTest : public testing::TestWithParam<MismatchCase> {};

// Where the installed addon and the package disagree on what a name is, the
// whole install changes nothing.
TEST_P(MismatchedTreesTest, ChangeNothing) {
  GameFolder game;
  if (*GetParam().installedFolder) CreateFolders(game.addons + GetParam().installedFolder);
  if (*GetParam().installedFile) {
    ASSERT_TRUE(WriteFileBytes(game.addons + GetParam().installedFile, "installed"));
  }
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Alpha/alpha.lua", "alpha", 0},
                                                 {"Lodestar/Lodestar.lua", "new core", 0},
                                                 {GetParam().packagedFile, "packaged", 0}}));
  auto expected = SnapshotTree(game.addons);
  EXPECT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kDamaged);
  // Only the package goes, once extracted.
  expected.erase("Lodestar.zip");
  EXPECT_EQ(SnapshotTree(game.addons), expected);
  ExpectNoWorkingFolders(game.addons);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MismatchedTreesTest,
    testing::Values(MismatchCase{"FolderWhereAFileGoes", "Lodestar\\Zeta.lua", "",
                                 "Lodestar/Zeta.lua"},
                    MismatchCase{"FileWhereAFolderGoes", "", "Lodestar\\sub", "Lodestar/sub/x.lua"},
                    MismatchCase{"FileWhereATopFolderGoes", "", "Zulu", "Zulu/zulu.lua"}),
    [](const testing::TestParamInfo<MismatchCase>& info) { return info.param.name; });

TEST(InstallPackage, AnInstallLeavesTheReplacedCopyAndTheJournalForTheNextStartsCheck) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("infozip_addon.zip")));
  const std::string oldToc = ReadFileBytes(game.addons + "Lodestar\\Lodestar.toc");
  {
    InstallJournal journal;
    ASSERT_EQ(journal.Open(game.addons, true), InstallJournal::OpenResult::kOpened);
    ASSERT_TRUE(journal.Write(JournalRecord{"Lodestar.zip", {}, {}, false}));
    ASSERT_EQ(InstallPackage(game.package, game.addons, journal, kGoOn), InstallResult::kInstalled);
    EXPECT_FALSE(journal.record().swapping);
    EXPECT_TRUE(journal.record().installed);
    // Everything staged has moved in.
    const auto staged = ListFolder(game.addons + kStagingFolderName);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->empty());
    EXPECT_EQ(ReadFileBytes(game.addons + kBackupFolderName + "\\Lodestar\\Lodestar.toc"), oldToc);
    EXPECT_NE(ReadFileBytes(game.addons + "Lodestar\\Lodestar.toc"), oldToc);
  }
  // Let go of, the journal stays for the next start, which checks the files.
  EXPECT_TRUE(HasInstallToCheck(game.addons));
  const auto installed = SnapshotTree(game.addons + "Lodestar\\");
  EXPECT_EQ(CheckFinishedInstall(game.addons), InstallCheck::kNewKept);
  EXPECT_EQ(SnapshotTree(game.addons + "Lodestar\\"), installed);
  ExpectNoWorkingFolders(game.addons);
  EXPECT_EQ(CheckFinishedInstall(game.addons), InstallCheck::kNothingToCheck);
}

TEST(InstallPackage, ReadOnlyInstalledFileIsReplaced) {
  GameFolder game;
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.toc", "## Version: 3", 0}}));
  ASSERT_TRUE(::GetFileAttributesA((game.addons + "Lodestar\\Lodestar.toc").c_str()) &
              FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kInstalled);
  EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar\\Lodestar.toc"), "## Version: 3");
}

TEST(InstallPackage, LeftoverWorkingFoldersAreCleared) {
  GameFolder game;
  CreateFolders(game.addons + kStagingFolderName + "\\Lodestar");
  ASSERT_TRUE(WriteFileBytes(game.addons + kStagingFolderName + "\\Lodestar\\stale.lua", "x"));
  ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.lua", "new core", 0}}));
  ASSERT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kInstalled);
  EXPECT_FALSE(Exists(game.addons + "Lodestar\\stale.lua"));
  ExpectNoWorkingFolders(game.addons);
}

TEST(InstallPackage, RaisedCancelChangesNothing) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("infozip_addon.zip")));
  const auto before = SnapshotTree(game.addons);
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(InstallWithJournal(game, cancel), InstallResult::kCancelled);
  EXPECT_EQ(SnapshotTree(game.addons), before);
}

struct ApprovalCase {
  const char* name;
  bool approves;
  bool cancelsMeanwhile;  // the window closes while the approval is asked
  InstallResult result;
};

class StagedApprovalTest : public testing::TestWithParam<ApprovalCase> {};

// The approval is asked before anything is extracted, so that a package that
// is not the one published never fills the disk; only an approval with no
// cancel lets the install go on.
TEST_P(StagedApprovalTest, IsAskedBeforeAnythingIsExtracted) {
  const ApprovalCase& c = GetParam();
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("infozip_addon.zip")));
  const auto before = SnapshotTree(game.addons);
  std::atomic<bool> cancel{false};
  int asked = 0;
  InstallResult result;
  {
    InstallJournal journal;
    ASSERT_EQ(journal.Open(game.addons, true), InstallJournal::OpenResult::kOpened);
    ASSERT_TRUE(journal.Write(JournalRecord{}));
    result = InstallPackage(game.package, game.addons, journal, cancel, [&] {
      ++asked;
      EXPECT_FALSE(Exists(game.addons + kStagingFolderName));
      EXPECT_FALSE(journal.record().swapping);
      EXPECT_FALSE(Exists(game.addons + kBackupFolderName));
      auto installed = SnapshotTree(game.addons);
      installed.erase(kJournalFileName);
      EXPECT_EQ(installed, before);
      if (c.cancelsMeanwhile) cancel = true;
      return c.approves;
    });
    if (result == InstallResult::kInstalled) {
      EXPECT_TRUE(FinishInterruptedRun(journal, game.addons));
    }
    EXPECT_FALSE(journal.record().swapping);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(result, c.result);
  if (c.result == InstallResult::kInstalled) {
    EXPECT_NE(SnapshotTree(game.addons), before);
    EXPECT_EQ(ReadFileBytes(game.addons + "Lodestar_Options\\options.lua"), "-- options\r\n");
  } else {
    EXPECT_EQ(SnapshotTree(game.addons), before);
  }
  EXPECT_FALSE(Exists(game.addons + kStagingFolderName));
  EXPECT_FALSE(Exists(game.addons + kBackupFolderName));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StagedApprovalTest,
    testing::Values(
        ApprovalCase{"approved", true, false, InstallResult::kInstalled},
        ApprovalCase{"refused", false, false, InstallResult::kDamaged},
        ApprovalCase{"refused_as_the_window_closes", false, true, InstallResult::kCancelled},
        ApprovalCase{"approved_as_the_window_closes", true, true, InstallResult::kCancelled}),
    [](const testing::TestParamInfo<ApprovalCase>& info) { return info.param.name; });

TEST(InstallPackage, DamagedPackageIsRefusedOnceApproved) {
  GameFolder game;
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("damaged_middle.zip")));
  const auto before = SnapshotTree(game.addons);
  int asked = 0;
  {
    InstallJournal journal;
    ASSERT_EQ(journal.Open(game.addons, true), InstallJournal::OpenResult::kOpened);
    ASSERT_TRUE(journal.Write(JournalRecord{}));
    EXPECT_EQ(
        InstallPackage(game.package, game.addons, journal, kGoOn, [&] { return ++asked > 0; }),
        InstallResult::kDamaged);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(SnapshotTree(game.addons), before);
  EXPECT_FALSE(Exists(game.addons + kStagingFolderName));
}

// ---- A run ended by force, put back by the next start ----

// A swap as the journal lists it: the new folder Fresh moves in; Lodestar
// lends the entries the package lacks (kept.lua, the whole media folder) to
// its staged copy, moves aside and the staged copy moves in.
struct InterruptedSwap {
  GameFolder game;
  std::string staging = game.addons + kStagingFolderName + "\\";
  std::string backup = game.addons + kBackupFolderName + "\\";
  JournalRecord record;
  std::map<std::string, FileState> before;
  std::vector<std::pair<std::string, std::string>> moves;

  InterruptedSwap() {
    record.package = "Lodestar.zip";
    record.addedFolders = {"Fresh"};
    record.replacedFolders = {"Lodestar"};
    record.keptEntries = {"Lodestar\\kept.lua", "Lodestar\\media"};
    record.swapping = true;
    before = SnapshotTree(game.addons);
    CreateFolders(staging + "Lodestar\\fresh");
    CreateFolders(staging + "Fresh");
    for (const char* file : {"Lodestar\\Lodestar.lua", "Lodestar\\Lodestar.toc",
                             "Lodestar\\fresh\\new.lua", "Fresh\\fresh.lua"}) {
      EXPECT_TRUE(WriteFileBytes(staging + file, std::string("new ") + file));
    }
    CreateFolders(backup);
    EXPECT_TRUE(WriteFileBytes(game.package, "part of a package"));
    moves = {{staging + "Fresh", game.addons + "Fresh"},
             {game.addons + "Lodestar\\kept.lua", staging + "Lodestar\\kept.lua"},
             {game.addons + "Lodestar\\media", staging + "Lodestar\\media"},
             {game.addons + "Lodestar", backup + "Lodestar"},
             {staging + "Lodestar", game.addons + "Lodestar"}};
  }

  // The moves of the swap, in its order, stopped after the first `count`.
  void SwapUpTo(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(::MoveFileExA(moves[i].first.c_str(), moves[i].second.c_str(), 0)) << i;
    }
  }

  void WriteJournal(const JournalRecord& written) {
    InstallJournal journal;
    ASSERT_EQ(journal.Open(game.addons, true), InstallJournal::OpenResult::kOpened);
    ASSERT_TRUE(journal.Write(written));
    // Left behind as a killed run leaves it: the handle closes, the file stays
    // while it says swapping.
  }
};

constexpr int kSwapMoves = 5;

class InterruptedSwapTest : public testing::TestWithParam<int> {};

TEST_P(InterruptedSwapTest, NextStartPutsTheOldAddonBackExactly) {
  InterruptedSwap swap;
  swap.WriteJournal(swap.record);
  swap.SwapUpTo(GetParam());
  ASSERT_TRUE(Exists(swap.game.addons + kJournalFileName));

  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kRecovered);

  EXPECT_EQ(SnapshotTree(swap.game.addons), swap.before);
  EXPECT_FALSE(Exists(swap.game.package));
  ExpectNoWorkingFolders(swap.game.addons);
  // A second start finds nothing to do.
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kNothingToDo);
}

INSTANTIATE_TEST_SUITE_P(EveryMove, InterruptedSwapTest, testing::Range(0, kSwapMoves + 1));

TEST(InterruptedSwap, TheWholeSwapGivesTheNewAddonWithTheKeptEntries) {
  InterruptedSwap swap;
  swap.SwapUpTo(kSwapMoves);
  const auto tree = SnapshotTree(swap.game.addons);
  EXPECT_EQ(tree.at("Lodestar\\kept.lua"), swap.before.at("Lodestar\\kept.lua"));
  EXPECT_EQ(tree.at("Lodestar\\media\\icon.tga"), swap.before.at("Lodestar\\media\\icon.tga"));
  EXPECT_EQ(tree.at("Fresh\\fresh.lua").bytes, "new Fresh\\fresh.lua");
  EXPECT_EQ(tree.at("Lodestar\\Lodestar.lua").bytes, "new Lodestar\\Lodestar.lua");
}

// A recovery killed after some of its own moves (after the whole swap, these
// are: the new Lodestar back to staging, the old one home, media and kept.lua
// home, Fresh back to staging) is finished by the next one.
class RecoveryCutShortTest : public testing::TestWithParam<int> {};

TEST_P(RecoveryCutShortTest, IsFinishedByTheNextOne) {
  InterruptedSwap swap;
  swap.WriteJournal(swap.record);
  swap.SwapUpTo(kSwapMoves);
  const std::string& addons = swap.game.addons;
  const std::vector<std::pair<std::string, std::string>> recoveryMoves = {
      {addons + "Lodestar", swap.staging + "Lodestar"},
      {swap.backup + "Lodestar", addons + "Lodestar"},
      {swap.staging + "Lodestar\\media", addons + "Lodestar\\media"},
      {swap.staging + "Lodestar\\kept.lua", addons + "Lodestar\\kept.lua"},
      {addons + "Fresh", swap.staging + "Fresh"}};
  for (int i = 0; i < GetParam(); ++i) {
    ASSERT_TRUE(::MoveFileExA(recoveryMoves[i].first.c_str(), recoveryMoves[i].second.c_str(), 0))
        << i;
  }
  EXPECT_EQ(RecoverInterruptedInstall(addons), RecoveryResult::kRecovered);
  EXPECT_EQ(SnapshotTree(addons), swap.before);
  ExpectNoWorkingFolders(addons);
}

INSTANTIATE_TEST_SUITE_P(AfterEachOfItsMoves, RecoveryCutShortTest, testing::Range(1, 5));

TEST(RecoverInterruptedInstall, APutBackThatFailsKeepsTheJournalAndTheNextStartFinishesIt) {
  InterruptedSwap swap;
  swap.WriteJournal(swap.record);
  swap.SwapUpTo(kSwapMoves);
  const std::string& addons = swap.game.addons;
  // The new Lodestar cannot go back to the staging folder: a file stands
  // where it goes.
  ASSERT_TRUE(WriteFileBytes(swap.staging + "Lodestar", "in the way"));

  // What can go back goes back; the journal stays, still saying "swap".
  EXPECT_EQ(RecoverInterruptedInstall(addons), RecoveryResult::kFailed);
  EXPECT_NE(ReadFileBytes(addons + kJournalFileName).find("\nswap\n"), std::string::npos);
  EXPECT_TRUE(Exists(swap.backup + "Lodestar\\Lodestar.toc")) << "the old copy is kept";

  ASSERT_TRUE(::DeleteFileA((swap.staging + "Lodestar").c_str()));
  EXPECT_EQ(RecoverInterruptedInstall(addons), RecoveryResult::kRecovered);
  EXPECT_EQ(SnapshotTree(addons), swap.before);
  ExpectNoWorkingFolders(addons);
}

struct UnusableJournalCase {
  const char* name;
  std::string journal;
  bool readOnly;
  RecoveryResult result;
};

std::string SwapJournalText(const std::string& header) {
  return header +
         "\npackage Lodestar.zip\nadd-folder Fresh\nreplace-folder Lodestar\n"
         "keep Lodestar\\kept.lua\nkeep Lodestar\\media\nswap\n";
}

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

class UnusableJournalTest : public testing::TestWithParam<UnusableJournalCase> {};

// Beside an addon half swapped, as a run ended by force leaves it, a journal
// this updater cannot use touches nothing: one of a newer updater stays for
// it, any other is set aside. Our own journal, read-only by a copy, still
// puts the old addon back.
TEST_P(UnusableJournalTest, TouchesNothingItNames) {
  const UnusableJournalCase& c = GetParam();
  InterruptedSwap swap;
  swap.SwapUpTo(3);
  const std::string journal = swap.game.addons + kJournalFileName;
  ASSERT_TRUE(WriteFileBytes(journal, c.journal));
  if (c.readOnly) {
    ASSERT_TRUE(::SetFileAttributesA(journal.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const auto halfSwapped = SnapshotTree(swap.game.addons);

  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), c.result);

  auto expected = halfSwapped;
  switch (c.result) {
    case RecoveryResult::kRecovered:
      EXPECT_EQ(SnapshotTree(swap.game.addons), swap.before);
      ExpectNoWorkingFolders(swap.game.addons);
      return;
    case RecoveryResult::kSetAside:
      expected.erase(kJournalFileName);
      expected[kRejectedJournalFileName] = halfSwapped.at(kJournalFileName);
      // Set aside, it is never acted on again.
      EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kNothingToDo);
      break;
    default:
      // Left for the newer updater, every start leaves it alone.
      EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), c.result);
      break;
  }
  EXPECT_EQ(SnapshotTree(swap.game.addons), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, UnusableJournalTest,
    testing::Values(
        UnusableJournalCase{"newer_format_number", SwapJournalText("Lodestar install journal 9"),
                            false, RecoveryResult::kNewerFormat},
        UnusableJournalCase{"newer_format_read_only", SwapJournalText("Lodestar install journal 3"),
                            true, RecoveryResult::kNewerFormat},
        UnusableJournalCase{"ours_with_crlf",
                            WithCrLf(SwapJournalText("Lodestar install journal 2")), false,
                            RecoveryResult::kSetAside},
        UnusableJournalCase{
            "ours_larger_than_any_journal",
            "Lodestar install journal 2\n" + std::string(16 * 1024 * 1024, '#') + "\nswap\n", false,
            RecoveryResult::kSetAside},
        UnusableJournalCase{
            "garbage_in_our_format",
            "Lodestar install journal 2\nreplace-folder Lodestar\n\x01\x02\x03\nswap\n", false,
            RecoveryResult::kSetAside},
        UnusableJournalCase{"no_journal_at_all", "not a journal at all\nswap\n", false,
                            RecoveryResult::kSetAside},
        UnusableJournalCase{"ours_read_only", SwapJournalText("Lodestar install journal 2"), true,
                            RecoveryResult::kRecovered}),
    [](const testing::TestParamInfo<UnusableJournalCase>& info) { return info.param.name; });

// ---- Runs ended at each move of the real swap ----

// The swap InterruptedSwap scripts, made by a real install: Fresh is new,
// Lodestar replaces the installed one, which lends kept.lua and media to it.
struct RealSwap {
  GameFolder game;
  std::map<std::string, FileState> before;

  RealSwap() {
    EXPECT_TRUE(WriteMinizipArchive(game.package, {{"Fresh/fresh.lua", "new fresh", 0},
                                                   {"Lodestar/Lodestar.lua", "new core", 0},
                                                   {"Lodestar/Lodestar.toc", "new toc", 0},
                                                   {"Lodestar/fresh/new.lua", "new", 0}}));
    before = SnapshotTree(game.addons);
    // Extracted whole, the package is deleted before the first move.
    before.erase("Lodestar.zip");
  }

  // The AddOns folder as the game sees it: the journal and the working
  // folders left out.
  std::map<std::string, FileState> Visible() const {
    std::map<std::string, FileState> visible;
    for (const auto& [path, state] : SnapshotTree(game.addons)) {
      if (path != kJournalFileName && path.rfind(kStagingFolderName, 0) != 0 &&
          path.rfind(kBackupFolderName, 0) != 0) {
        visible[path] = state;
      }
    }
    return visible;
  }

  bool JournalSaysSwap() const {
    return ReadFileBytes(game.addons + kJournalFileName).find("\nswap\n") != std::string::npos;
  }

  // The next start finds the swap's journal and puts the old addon back
  // exactly, with nothing of the swap left.
  void ExpectTheNextStartPutsItBack() const {
    EXPECT_EQ(RecoverInterruptedInstall(game.addons), RecoveryResult::kRecovered);
    EXPECT_EQ(SnapshotTree(game.addons), before);
    ExpectNoWorkingFolders(game.addons);
  }
};

// One for each point between two moves where a run can end mid-swap.
constexpr int kRealSwapMoves = 5;

// Counts the moves of the code under test and, on the thread given, ends it
// on the spot right after its endAfter-th move (0: just before its first),
// as a process ended by force ends: no rollback, no journal rewrite, no
// destructor runs. The journal's handle, which the system closes with such a
// process, is closed once the thread has ended.
class EndsAfterAMove : public HookedCalls<EndsAfterAMove> {
 public:
  static constexpr DWORD kEnded = 0xE9D;
  static constexpr int kNever = INT_MAX;

  explicit EndsAfterAMove(int endAfter) : endAfter_(endAfter) {}

  bool installed() const { return moveHook_.installed() && createHook_.installed(); }
  int moves() const { return moves_; }

  // Runs `run` on a thread of its own; true when it was ended after the
  // move, false when it returned first.
  bool Run(const std::function<void()>& run) {
    const UniqueKernelHandle thread(::CreateThread(nullptr, 0, &RunThread,
                                                   const_cast<std::function<void()>*>(&run),
                                                   CREATE_SUSPENDED, &thread_));
    if (!thread) return false;
    ::ResumeThread(thread.get());
    ::WaitForSingleObject(thread.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeThread(thread.get(), &code);
    if (code != kEnded) {
      // A run that returned closed its journal itself.
      journal_.release();
      return false;
    }
    journal_.reset();
    return true;
  }

 private:
  static DWORD WINAPI RunThread(void* run) {
    (*static_cast<std::function<void()>*>(run))();
    return 0;
  }

  bool OnTheRun() const { return ::GetCurrentThreadId() == thread_; }

  static BOOL WINAPI Move(LPCSTR from, LPCSTR to, DWORD flags) {
    EndsAfterAMove& self = active();
    if (self.OnTheRun() && self.moves_ == self.endAfter_) ::ExitThread(kEnded);
    const BOOL moved = self.moveHook_.original()(from, to, flags);
    ++self.moves_;
    if (self.OnTheRun() && self.moves_ == self.endAfter_) ::ExitThread(kEnded);
    return moved;
  }

  static HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    EndsAfterAMove& self = active();
    const HANDLE file =
        self.createHook_.original()(name, access, share, security, disposition, flags, model);
    const std::string path = name != nullptr ? name : "";
    const std::string journal = kJournalFileName;
    if (self.OnTheRun() && file != INVALID_HANDLE_VALUE && path.size() >= journal.size() &&
        path.compare(path.size() - journal.size(), journal.size(), journal) == 0) {
      // Only the journal is open while entries move.
      self.journal_.release();
      self.journal_.reset(file);
    }
    return file;
  }

  const int endAfter_;
  int moves_ = 0;
  DWORD thread_ = 0;
  UniqueFileHandle journal_;
  ImportHook<decltype(::MoveFileExA)> moveHook_{"kernel32.dll", "MoveFileExA", &Move};
  ImportHook<decltype(::CreateFileA)> createHook_{"kernel32.dll", "CreateFileA", &Create};
};

TEST(RealSwap, MovesAsManyEntriesAsTheTablesBelowEndItAt) {
  RealSwap swap;
  EndsAfterAMove never(EndsAfterAMove::kNever);
  ASSERT_TRUE(never.installed());
  InstallResult result = InstallResult::kDamaged;
  EXPECT_FALSE(never.Run([&] { result = InstallWithJournal(swap.game, kGoOn); }));
  EXPECT_EQ(result, InstallResult::kInstalled);
  EXPECT_EQ(never.moves(), kRealSwapMoves);
}

class RunEndedAfterAMoveTest : public testing::TestWithParam<int> {};

// The swap's own order, journal and moves, whatever it is: the run ends by
// force right after its n-th move, and the next start puts the old addon
// back exactly.
TEST_P(RunEndedAfterAMoveTest, NextStartPutsTheOldAddonBackExactly) {
  const int moves = GetParam();
  RealSwap swap;
  {
    EndsAfterAMove end(moves);
    ASSERT_TRUE(end.installed());
    ASSERT_TRUE(end.Run([&] { InstallWithJournal(swap.game, kGoOn); }));
  }
  EXPECT_TRUE(swap.JournalSaysSwap());
  // The moves made stay made: the game sees a half-swapped addon.
  if (moves > 0) {
    EXPECT_NE(swap.Visible(), swap.before);
  }

  swap.ExpectTheNextStartPutsItBack();
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kNothingToDo);
}

// The start that puts it back ends by force too, right after any one of its
// own moves: the start after it finishes the job exactly.
TEST_P(RunEndedAfterAMoveTest, ARecoveryEndedAfterAnyOfItsMovesIsFinishedByTheNext) {
  for (int recoveryMoves = 1;; ++recoveryMoves) {
    SCOPED_TRACE("recovery ended after its move " + std::to_string(recoveryMoves));
    RealSwap swap;
    {
      EndsAfterAMove end(GetParam());
      ASSERT_TRUE(end.Run([&] { InstallWithJournal(swap.game, kGoOn); }));
    }
    bool ended;
    {
      EndsAfterAMove end(recoveryMoves);
      ended = end.Run([&] { RecoverInterruptedInstall(swap.game.addons); });
    }
    if (!ended) {
      // The recovery made fewer moves: every point of it has been tried.
      EXPECT_EQ(SnapshotTree(swap.game.addons), swap.before);
      // Only a swap that moved nothing has nothing to move back.
      EXPECT_EQ(recoveryMoves > 1, GetParam() > 0);
      break;
    }
    EXPECT_TRUE(swap.JournalSaysSwap());
    swap.ExpectTheNextStartPutsItBack();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMove, RunEndedAfterAMoveTest, testing::Range(0, kRealSwapMoves + 1));

// ---- Folders put in the place of the run's ----

// Installs as a run does and leaves the journal as a run ends: after an
// install it awaits the next start's check.
void InstallAsARunDoes(const GameFolder& game) {
  InstallJournal journal;
  ASSERT_EQ(journal.Open(game.addons, true), InstallJournal::OpenResult::kOpened);
  ASSERT_TRUE(journal.Write(JournalRecord{}));
  InstallPackage(game.package, game.addons, journal, kGoOn);
}

// The addon installed again by the player or by another addon manager: a copy
// of version 1.3 with a file of the player's own, made beside the AddOns
// folder and moved into the place of `folder`. The run's folder there, if
// any, moves out of the AddOns folder first.
void PutAFolderMadeByHandInPlaceOf(const GameFolder& game, const std::string& folder) {
  const std::string made = game.dir.path() + "by hand\\" + folder;
  CreateFolders(made);
  ASSERT_TRUE(WriteFileBytes(made + "\\Lodestar.toc", "## Version: 1.3.0\r\n"));
  ASSERT_TRUE(WriteFileBytes(made + "\\mine.lua", "-- the player's own\r\n"));
  const std::string placed = game.addons + folder;
  if (Exists(placed)) {
    ASSERT_TRUE(
        ::MoveFileExA(placed.c_str(), (game.dir.path() + "the run's " + folder).c_str(), 0));
  }
  ASSERT_TRUE(::MoveFileExA(made.c_str(), placed.c_str(), 0));
}

struct HandMadeCase {
  const char* name;
  // No Lodestar installed before: the package's moves in, the only move.
  bool firstInstall;
  // The run is ended by force after this many moves; kNever: it installed.
  int endAfter;
  const char* folder;  // put in place by hand
};

class HandMadeFolderTest : public testing::TestWithParam<HandMadeCase> {};

// Whatever the run had moved, a folder that is not the one it moved is the
// player's: the next start leaves it and everything else as it is, and sets
// the journal aside.
TEST_P(HandMadeFolderTest, IsLeftAsItIsAndTheJournalSetAside) {
  const HandMadeCase& param = GetParam();
  GameFolder game;
  if (param.firstInstall) {
    RemoveTree(game.addons + "Lodestar");
    ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Lodestar/Lodestar.lua", "new core", 0},
                                                   {"Lodestar/Lodestar.toc", "new toc", 0}}));
  } else {
    ASSERT_TRUE(WriteMinizipArchive(game.package, {{"Fresh/fresh.lua", "new fresh", 0},
                                                   {"Lodestar/Lodestar.lua", "new core", 0},
                                                   {"Lodestar/Lodestar.toc", "new toc", 0},
                                                   {"Lodestar/fresh/new.lua", "new", 0}}));
  }
  {
    EndsAfterAMove end(param.endAfter);
    ASSERT_TRUE(end.installed());
    EXPECT_EQ(end.Run([&] { InstallAsARunDoes(game); }), param.endAfter != EndsAfterAMove::kNever);
  }
  ASSERT_TRUE(Exists(game.addons + kJournalFileName));
  PutAFolderMadeByHandInPlaceOf(game, param.folder);
  const auto before = SnapshotTree(game.addons);

  EXPECT_EQ(RecoverInterruptedInstall(game.addons), RecoveryResult::kSetAside);

  auto expected = before;
  expected[kRejectedJournalFileName] = expected.at(kJournalFileName);
  expected.erase(kJournalFileName);
  EXPECT_EQ(SnapshotTree(game.addons), expected);
  EXPECT_EQ(ReadFileBytes(game.addons + param.folder + "\\mine.lua"), "-- the player's own\r\n");
  EXPECT_EQ(RecoverInterruptedInstall(game.addons), RecoveryResult::kNothingToDo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandMadeFolderTest,
    testing::Values(
        // The two sequences measured: the run's new folder replaced by hand.
        HandMadeCase{"FirstInstallEndedAfterItsFolderMovedIn", true, 1, "Lodestar"},
        HandMadeCase{"EndedAfterTheNewCopyMovedIn", false, 5, "Lodestar"},
        // The place empty, or the old copy still there, when the player acts.
        HandMadeCase{"EndedAfterTheOldCopyMovedAside", false, 4, "Lodestar"},
        HandMadeCase{"EndedWhileTheKeptEntriesMoved", false, 2, "Lodestar"},
        HandMadeCase{"EndedAfterANewFolderMovedIn", false, 1, "Fresh"},
        // An install that finished, replaced by hand before the next start's
        // check: its files are not the package's, and no older copy comes back.
        HandMadeCase{"FirstInstallFinished", true, EndsAfterAMove::kNever, "Lodestar"},
        HandMadeCase{"Finished", false, EndsAfterAMove::kNever, "Lodestar"}),
    [](const testing::TestParamInfo<HandMadeCase>& info) { return info.param.name; });

// ---- The next start's check of a finished install ----

// A finished install of RealSwap's package, as a run leaves it: the journal
// says installed, the replaced copy waits in the backup folder.
struct FinishedInstall : RealSwap {
  FinishedInstall() {
    InstallAsARunDoes(game);
    after = SnapshotTree(game.addons + "Lodestar\\");
  }
  std::map<std::string, FileState> after;  // the new Lodestar folder
};

struct DamageCase {
  const char* name;
  std::function<void(const std::string& addons)> damage;
  bool putBack;
};

class CheckedAfterAPowerCutTest : public testing::TestWithParam<DamageCase> {};

// What a power cut in the seconds after an install can leave: files the
// system had not yet written out read back empty, short or wrong. Any such
// file puts the old addon back whole; without one, the new addon stays.
TEST_P(CheckedAfterAPowerCutTest, GivesTheOldAddonExactlyOrTheNewOneWhole) {
  FinishedInstall install;
  const std::string& addons = install.game.addons;
  ASSERT_TRUE(HasInstallToCheck(addons));
  ASSERT_TRUE(Exists(addons + kBackupFolderName + "\\Lodestar\\Lodestar.toc"));
  GetParam().damage(addons);

  EXPECT_EQ(CheckFinishedInstall(addons),
            GetParam().putBack ? InstallCheck::kOldPutBack : InstallCheck::kNewKept);

  if (GetParam().putBack) {
    EXPECT_EQ(SnapshotTree(addons), install.before);
  } else {
    EXPECT_EQ(SnapshotTree(addons + "Lodestar\\"), install.after);
    EXPECT_EQ(ReadFileBytes(addons + "Fresh\\fresh.lua"), "new fresh");
  }
  ExpectNoWorkingFolders(addons);
  EXPECT_EQ(CheckFinishedInstall(addons), InstallCheck::kNothingToCheck);
}

void Cut(const std::string& path, std::size_t length) {
  ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(path).substr(0, length)));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, CheckedAfterAPowerCutTest,
    testing::Values(DamageCase{"None", [](const std::string&) {}, false},
                    DamageCase{"OneFileEmptiedAnotherCutShort",
                               [](const std::string& addons) {
                                 Cut(addons + "Lodestar\\Lodestar.lua", 0);
                                 Cut(addons + "Fresh\\fresh.lua", 3);
                               },
                               true},
                    DamageCase{"AFileMissing",
                               [](const std::string& addons) {
                                 ASSERT_TRUE(
                                     ::DeleteFileA((addons + "Lodestar\\fresh\\new.lua").c_str()));
                               },
                               true},
                    DamageCase{"ZerosOfTheRightLength",
                               [](const std::string& addons) {
                                 ASSERT_TRUE(WriteFileBytes(addons + "Lodestar\\Lodestar.toc",
                                                            std::string(7, '\0')));
                               },
                               true}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The start that puts the old addon back ends by force too, right after any
// one of its moves: the start after it finishes the job exactly.
TEST(CheckFinishedInstall, APutBackEndedAfterAnyOfItsMovesIsFinishedByTheNextStart) {
  for (int moves = 1;; ++moves) {
    SCOPED_TRACE("ended after its move " + std::to_string(moves));
    FinishedInstall install;
    const std::string& addons = install.game.addons;
    Cut(addons + "Lodestar\\Lodestar.lua", 0);
    bool ended;
    {
      EndsAfterAMove end(moves);
      ended = end.Run([&] { CheckFinishedInstall(addons); });
    }
    if (!ended) {
      // Fewer moves than that: every point of it has been tried.
      EXPECT_EQ(SnapshotTree(addons), install.before);
      EXPECT_GT(moves, 2);
      break;
    }
    EXPECT_TRUE(HasInstallToCheck(addons));
    EXPECT_EQ(CheckFinishedInstall(addons), InstallCheck::kOldPutBack);
    EXPECT_EQ(SnapshotTree(addons), install.before);
    ExpectNoWorkingFolders(addons);
  }
}

// Counts the files the code under test writes out of the system's cache.
class CountsFlushes : public HookedCalls<CountsFlushes> {
 public:
  bool installed() const { return hook_.installed(); }
  int flushes() const { return flushes_; }

 private:
  static BOOL WINAPI Flush(HANDLE file) {
    ++active().flushes_;
    return active().hook_.original()(file);
  }

  int flushes_ = 0;
  ImportHook<decltype(::FlushFileBuffers)> hook_{"kernel32.dll", "FlushFileBuffers", &Flush};
};

// Until the system has started again, the new files may be in its cache
// alone and read back whole all the same: each is written out before the
// replaced copy goes. Once it has started since, what reads back is what the
// disk holds, and nothing is written out.
TEST(CheckFinishedInstall, WritesTheFilesOutUnlessTheSystemHasStartedSince) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "started since" : "same session");
    FinishedInstall install;
    const std::string journal = install.game.addons + kJournalFileName;
    std::string text = ReadFileBytes(journal);
    const std::size_t stagedAt = text.find("\nstaged-at ");
    ASSERT_NE(stagedAt, std::string::npos);
    if (restarted) {
      // Staged in 1601, long before this system started.
      text.replace(stagedAt + 1, text.find('\n', stagedAt + 1) - stagedAt - 1, "staged-at 1");
      ASSERT_TRUE(WriteFileBytes(journal, text));
    }
    CountsFlushes counted;
    ASSERT_TRUE(counted.installed());
    EXPECT_EQ(CheckFinishedInstall(install.game.addons), InstallCheck::kNewKept);
    // Four files; the journal's own record once emptied.
    EXPECT_EQ(counted.flushes(), restarted ? 1 : 4 + 1);
  }
}

// Cuts short, as a power cut does, the journal write that ends with the given
// line: only its first half reaches the file.
class CutsTheWriteEndingWith : public HookedCalls<CutsTheWriteEndingWith> {
 public:
  explicit CutsTheWriteEndingWith(std::string line) : line_(std::move(line)) {}

  bool installed() const { return hook_.installed(); }
  int cut() const { return cut_; }

 private:
  static BOOL WINAPI Write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    CutsTheWriteEndingWith& self = active();
    const std::string text(static_cast<const char*>(bytes), size);
    if (text.size() >= self.line_.size() &&
        text.compare(text.size() - self.line_.size(), self.line_.size(), self.line_) == 0) {
      ++self.cut_;
      self.hook_.original()(file, bytes, size / 2, written, overlapped);
      return FALSE;
    }
    return self.hook_.original()(file, bytes, size, written, overlapped);
  }

  const std::string line_;
  int cut_ = 0;
  ImportHook<decltype(::WriteFile)> hook_{"kernel32.dll", "WriteFile", &Write};
};

// The power goes as the journal is told that the swap is done, and a new
// file had not been written out: the journal still holds the whole swap,
// which the next start puts back.
TEST(CheckFinishedInstall, AJournalCutShortAsItSaysInstalledPutsTheSwapBack) {
  RealSwap swap;
  {
    CutsTheWriteEndingWith cut("installed\n");
    ASSERT_TRUE(cut.installed());
    InstallAsARunDoes(swap.game);
    EXPECT_EQ(cut.cut(), 1);
  }
  Cut(swap.game.addons + "Lodestar\\Lodestar.lua", 0);
  EXPECT_FALSE(HasInstallToCheck(swap.game.addons));
  swap.ExpectTheNextStartPutsItBack();
}

TEST(CheckFinishedInstall, AFileThatCannotBeReadLeavesEverythingForALaterStart) {
  FinishedInstall install;
  const std::string& addons = install.game.addons;
  const auto before = SnapshotTree(addons);
  {
    // Held without sharing, as another program may hold it.
    const UniqueFileHandle held(::CreateFileA((addons + "Lodestar\\Lodestar.lua").c_str(),
                                              GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(CheckFinishedInstall(addons), InstallCheck::kLeft);
  }
  EXPECT_EQ(SnapshotTree(addons), before);
  EXPECT_EQ(CheckFinishedInstall(addons), InstallCheck::kNewKept);
  ExpectNoWorkingFolders(addons);
}

TEST(CheckFinishedInstall, AJournalHeldByARunIsLeftAlone) {
  FinishedInstall install;
  const std::string& addons = install.game.addons;
  InstallJournal running;
  ASSERT_EQ(running.Open(addons, false), InstallJournal::OpenResult::kOpened);
  // A refresh meanwhile can still tell that it only awaits its check.
  EXPECT_TRUE(HasInstallToCheck(addons));
  const auto before = SnapshotTree(addons);
  EXPECT_EQ(CheckFinishedInstall(addons), InstallCheck::kLeft);
  EXPECT_EQ(SnapshotTree(addons), before);
}

// Makes the moves of the code under test fail from the failFrom-th on: the
// entry each would move is held open without sharing, as the game or a virus
// scanner may hold a file, so that the move fails for real, and so do the
// put-backs of the rollback that follows.
class MovesFailFrom : public HookedCalls<MovesFailFrom> {
 public:
  explicit MovesFailFrom(int failFrom) : failFrom_(failFrom) {}

  bool installed() const { return hook_.installed(); }
  // The moves asked for, those that failed included.
  int moves() const { return moves_; }
  // Moves meant to fail that went through all the same.
  int escaped() const { return escaped_; }

 private:
  static BOOL WINAPI Move(LPCSTR from, LPCSTR to, DWORD flags) {
    MovesFailFrom& self = active();
    if (++self.moves_ >= self.failFrom_) {
      // An entry already held stays held; the new handle then fails.
      UniqueFileHandle held(::CreateFileA(from, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (held) self.held_.push_back(std::move(held));
    }
    const BOOL moved = self.hook_.original()(from, to, flags);
    if (moved && self.moves_ >= self.failFrom_) ++self.escaped_;
    return moved;
  }

  const int failFrom_;
  int moves_ = 0;
  int escaped_ = 0;
  std::vector<UniqueFileHandle> held_;
  ImportHook<decltype(::MoveFileExA)> hook_{"kernel32.dll", "MoveFileExA", &Move};
};

class SwapFailingFromAMoveTest : public testing::TestWithParam<int> {};

// The n-th move of the real swap fails, and so does every put-back: the
// install keeps the journal, and the next start, the entries let go, puts the
// old addon back exactly.
TEST_P(SwapFailingFromAMoveTest, KeepsTheJournalAndTheNextStartPutsTheOldAddonBack) {
  const int move = GetParam();
  RealSwap swap;
  {
    MovesFailFrom cut(move);
    ASSERT_TRUE(cut.installed());
    EXPECT_EQ(InstallWithJournal(swap.game, kGoOn), InstallResult::kDamaged);
    EXPECT_GE(cut.moves(), move);
    EXPECT_EQ(cut.escaped(), 0);
  }
  ASSERT_TRUE(swap.JournalSaysSwap());
  EXPECT_NE(swap.Visible(), swap.before);

  swap.ExpectTheNextStartPutsItBack();
}

// A failed first move leaves nothing to put back: the install ends at once,
// as FailedReplacementPutsEverythingBack shows.
INSTANTIATE_TEST_SUITE_P(EveryMoveAfterTheFirst, SwapFailingFromAMoveTest,
                         testing::Range(2, kRealSwapMoves + 1));

// The journal lists the player's files 腬 and 淺 among the entries the new
// copy keeps: a run ended after any move of the swap is put back exactly.
TEST(RunEndedAfterAMove, KeptFilesNamedWithTheSecondByteOfACharacterArePutBack) {
  int moves = 0;
  for (;; ++moves) {
    SCOPED_TRACE("ended after move " + std::to_string(moves));
    DoubleByteNames names;
    bool ended;
    {
      EndsAfterAMove end(moves);
      ASSERT_TRUE(end.installed());
      ended = end.Run([&] { InstallWithJournal(names.game, kGoOn); });
    }
    // The whole swap ran: every point of it has been tried.
    if (!ended) break;
    EXPECT_EQ(RecoverInterruptedInstall(names.game.addons), RecoveryResult::kRecovered);
    EXPECT_EQ(SnapshotTree(names.game.addons), names.before);
    ExpectNoWorkingFolders(names.game.addons);
  }
  // 淺 and the other kept entries move into the new copy before the old one
  // moves aside.
  EXPECT_GE(moves, 5);
}

// Once the journal has said "swap", it can no longer be written, as on a disk
// that fails: nothing more reaches the file, or a part of what is written.
class JournalFailsAfterTheSwap : public HookedCalls<JournalFailsAfterTheSwap> {
 public:
  enum class Leaves { kTheSwap, kPartOfTheEnd };

  explicit JournalFailsAfterTheSwap(Leaves leaves) : leaves_(leaves) {}

  bool installed() const { return createHook_.installed() && writeHook_.installed(); }
  int failures() const { return failures_; }

 private:
  static HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model) {
    JournalFailsAfterTheSwap& self = active();
    const HANDLE file =
        self.createHook_.original()(name, access, share, security, disposition, flags, model);
    const std::string path = name != nullptr ? name : "";
    const std::string journal = kJournalFileName;
    if (path.size() >= journal.size() &&
        path.compare(path.size() - journal.size(), journal.size(), journal) == 0) {
      self.journal_ = file;
    }
    return file;
  }

  static BOOL WINAPI Write(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    JournalFailsAfterTheSwap& self = active();
    if (file == self.journal_ && self.swapWritten_) {
      ++self.failures_;
      DWORD part = 0;
      if (self.leaves_ == Leaves::kPartOfTheEnd) {
        self.writeHook_.original()(file, data, size / 2, &part, overlapped);
      }
      if (written != nullptr) *written = part;
      ::SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
    const std::string text(static_cast<const char*>(data), size);
    if (file == self.journal_ && text.size() >= 6 &&
        text.compare(text.size() - 6, 6, "\nswap\n") == 0) {
      self.swapWritten_ = true;
    }
    return self.writeHook_.original()(file, data, size, written, overlapped);
  }

  const Leaves leaves_;
  HANDLE journal_ = INVALID_HANDLE_VALUE;
  bool swapWritten_ = false;
  int failures_ = 0;
  ImportHook<decltype(::CreateFileA)> createHook_{"kernel32.dll", "CreateFileA", &Create};
  ImportHook<decltype(::WriteFile)> writeHook_{"kernel32.dll", "WriteFile", &Write};
};

struct JournalFaultCase {
  const char* name;
  JournalFailsAfterTheSwap::Leaves leaves;
};

class JournalFailsAfterTheSwapTest : public testing::TestWithParam<JournalFaultCase> {};

// The swap is done but the journal cannot record its end: the failure is
// logged, the install is not taken for done, and everything stays for the
// next start. The journal still ends with its whole "swap" line, so that
// start puts the old addon back exactly, and nothing of the run is left.
TEST_P(JournalFailsAfterTheSwapTest, IsLoggedAndTheNextStartFinishesTheRun) {
  RealSwap swap;
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());
  InstallResult result;
  {
    JournalFailsAfterTheSwap fault(GetParam().leaves);
    ASSERT_TRUE(fault.installed());
    result = InstallWithJournal(swap.game, kGoOn);
    EXPECT_GT(fault.failures(), 0);
  }
  common::StartDiagnosticLog("");
  EXPECT_EQ(result, InstallResult::kDamaged);
  const std::string log = LogOf(logFolder);
  EXPECT_NE(log.find(std::string("journal ") + swap.game.addons + kJournalFileName +
                     " : the end of the swap cannot be written"),
            std::string::npos)
      << log;
  EXPECT_TRUE(Exists(swap.game.addons + kJournalFileName));

  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kRecovered);
  EXPECT_EQ(SnapshotTree(swap.game.addons), swap.before);
  ExpectNoWorkingFolders(swap.game.addons);
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kNothingToDo);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JournalFailsAfterTheSwapTest,
    testing::Values(
        JournalFaultCase{"NothingOfItsEndIsWritten", JournalFailsAfterTheSwap::Leaves::kTheSwap},
        JournalFaultCase{"PartOfItsEndIsWritten", JournalFailsAfterTheSwap::Leaves::kPartOfTheEnd}),
    [](const testing::TestParamInfo<JournalFaultCase>& info) { return info.param.name; });

// A journal written by the earlier version, which swapped file by file: the
// files of a swap of three, one new in a new folder.
struct FileByFileSwap {
  GameFolder game;
  std::string staging = game.addons + kStagingFolderName + "\\";
  std::string backup = game.addons + kBackupFolderName + "\\";
  std::vector<std::string> files = {"Lodestar\\Lodestar.lua", "Lodestar\\Lodestar.toc",
                                    "Lodestar\\fresh\\new.lua"};
  std::map<std::string, FileState> before;

  FileByFileSwap() {
    before = SnapshotTree(game.addons);
    for (const std::string& file : files) {
      CreateFolders(staging + file.substr(0, file.rfind('\\')));
      EXPECT_TRUE(WriteFileBytes(staging + file, "new " + file));
    }
    EXPECT_TRUE(WriteFileBytes(game.package, "part of a package"));
    std::string journal = "Lodestar install journal 1\npackage Lodestar.zip\n";
    journal += "folder Lodestar\\fresh\n";
    for (const std::string& file : files) journal += "file " + file + "\n";
    EXPECT_TRUE(WriteFileBytes(game.addons + kJournalFileName, journal + "swap\n"));
  }

  // The moves of the swap, in its order, stopped after the first `moves`.
  void SwapUpTo(int moves) {
    CreateFolders(game.addons + "Lodestar\\fresh");
    CreateFolders(backup + "Lodestar");
    int done = 0;
    for (const std::string& file : files) {
      if (Exists(game.addons + file)) {
        if (done++ == moves) return;
        ASSERT_TRUE(::MoveFileExA((game.addons + file).c_str(), (backup + file).c_str(), 0));
      }
      if (done++ == moves) return;
      ASSERT_TRUE(::MoveFileExA((staging + file).c_str(), (game.addons + file).c_str(), 0));
    }
  }
};

// Two files replace installed ones (two moves each), one is new (one move).
constexpr int kFileByFileMoves = 5;

class FileByFileSwapTest : public testing::TestWithParam<int> {};

TEST_P(FileByFileSwapTest, NextStartPutsTheOldAddonBackExactly) {
  FileByFileSwap swap;
  swap.SwapUpTo(GetParam());
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kRecovered);
  EXPECT_EQ(SnapshotTree(swap.game.addons), swap.before);
  EXPECT_FALSE(Exists(swap.game.package));
  ExpectNoWorkingFolders(swap.game.addons);
}

INSTANTIATE_TEST_SUITE_P(EveryMove, FileByFileSwapTest, testing::Range(0, kFileByFileMoves + 1));

TEST(RecoverInterruptedInstall, RunKilledBeforeTheSwapLeavesNoPackageOrStaging) {
  InterruptedSwap swap;
  JournalRecord downloading;
  downloading.package = "Lodestar.zip";
  swap.WriteJournal(downloading);
  // Not swapping: the journal went with the handle, as after a cancel.
  ASSERT_FALSE(Exists(swap.game.addons + kJournalFileName));
  ASSERT_TRUE(WriteFileBytes(swap.game.addons + kJournalFileName, FormatJournal(downloading)));
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kRecovered);
  EXPECT_EQ(SnapshotTree(swap.game.addons), swap.before);
  EXPECT_FALSE(Exists(swap.game.package));
  ExpectNoWorkingFolders(swap.game.addons);
}

TEST(RecoverInterruptedInstall, RunKilledWhileRemovingTheOldCopyKeepsTheNewAddon) {
  InterruptedSwap swap;
  swap.SwapUpTo(kSwapMoves);
  // The swap was done and the journal said so; the removal of the old copy
  // had deleted one file when the run ended.
  ASSERT_TRUE(::DeleteFileA((swap.backup + "Lodestar\\Lodestar.lua").c_str()));
  JournalRecord removing;
  removing.package = "Lodestar.zip";
  ASSERT_TRUE(WriteFileBytes(swap.game.addons + kJournalFileName, FormatJournal(removing)));
  const auto installed = SnapshotTree(swap.game.addons + "Lodestar\\");
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kRecovered);
  EXPECT_EQ(SnapshotTree(swap.game.addons + "Lodestar\\"), installed);
  EXPECT_TRUE(Exists(swap.game.addons + "Fresh\\fresh.lua"));
  EXPECT_FALSE(Exists(swap.game.package));
  ExpectNoWorkingFolders(swap.game.addons);
}

TEST(RecoverInterruptedInstall, JournalHeldByARunningUpdateIsLeftAlone) {
  InterruptedSwap swap;
  InstallJournal running;
  ASSERT_EQ(running.Open(swap.game.addons, true), InstallJournal::OpenResult::kOpened);
  ASSERT_TRUE(running.Write(swap.record));
  swap.SwapUpTo(2);
  const auto during = SnapshotTree(swap.game.addons);
  EXPECT_EQ(RecoverInterruptedInstall(swap.game.addons), RecoveryResult::kBusy);
  EXPECT_EQ(SnapshotTree(swap.game.addons), during);
}

TEST(InstallPackage, LeftoverOfAKilledRunIsPutBackBeforeANewInstall) {
  InterruptedSwap swap;
  swap.WriteJournal(swap.record);
  swap.SwapUpTo(4);
  // The staged copies of the killed run must never be installed.
  InstallJournal journal;
  ASSERT_EQ(journal.Open(swap.game.addons, true), InstallJournal::OpenResult::kOpened);
  ASSERT_TRUE(journal.record().swapping);
  ASSERT_TRUE(FinishInterruptedRun(journal, swap.game.addons));
  ASSERT_TRUE(WriteMinizipArchive(swap.game.package, {{"Lodestar/other.lua", "other", 0}}));
  EXPECT_EQ(InstallPackage(swap.game.package, swap.game.addons, journal, kGoOn),
            InstallResult::kInstalled);
  ASSERT_TRUE(FinishInterruptedRun(journal, swap.game.addons));
  auto expected = swap.before;
  expected["Lodestar\\other.lua"] = {"other", FILE_ATTRIBUTE_ARCHIVE};
  auto after = SnapshotTree(swap.game.addons);
  after.erase("Lodestar.zip");
  after.erase(kJournalFileName);
  EXPECT_EQ(after, expected);
}

// ---- Journals no run of ours left ----

struct ForeignJournalCase {
  const char* name;
  std::string journal;
  std::vector<const char*> workingFolders;  // made before the recovery
};

class ForeignJournalTest : public testing::TestWithParam<ForeignJournalCase> {};

TEST_P(ForeignJournalTest, IsSetAsideAndNothingIsTouched) {
  GameFolder game;
  CreateFolders(game.addons + "DBM-Core");
  ASSERT_TRUE(WriteFileBytes(game.addons + "DBM-Core\\DBM-Core.toc", "## Title: DBM\r\n"));
  for (const char* folder : GetParam().workingFolders) CreateFolders(game.addons + folder);
  ASSERT_TRUE(WriteFileBytes(game.addons + kJournalFileName, GetParam().journal));
  const auto before = SnapshotTree(game.addons);

  EXPECT_EQ(RecoverInterruptedInstall(game.addons), RecoveryResult::kSetAside);

  auto expected = before;
  expected.erase(kJournalFileName);
  expected[kRejectedJournalFileName] = before.at(kJournalFileName);
  EXPECT_EQ(SnapshotTree(game.addons), expected);
  // Set aside, it is never acted on again.
  EXPECT_EQ(RecoverInterruptedInstall(game.addons), RecoveryResult::kNothingToDo);
}

const std::string kJournalHeader = "Lodestar install journal 2\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignJournalTest,
    testing::Values(
        // A folder of another addon, as if a swap had moved it in: without the
        // staging folder no swap of ours is going on.
        ForeignJournalCase{
            "AddedFolderWithoutStaging", kJournalHeader + "add-folder DBM-Core\nswap\n", {}},
        ForeignJournalCase{"ReplacedFolderInNoWorkingFolder",
                           kJournalHeader + "replace-folder DBM-Core\nswap\n",
                           {"Lodestar.staging", "Lodestar.replaced"}},
        ForeignJournalCase{
            "AddedFolderNowhere", kJournalHeader + "add-folder Gone\nswap\n", {"Lodestar.staging"}},
        ForeignJournalCase{
            "KeptEntryOutsideTheReplacedFolders",
            kJournalHeader + "replace-folder Lodestar\nkeep DBM-Core\\DBM-Core.toc\nswap\n",
            {"Lodestar.staging\\Lodestar"}}),
    [](const testing::TestParamInfo<ForeignJournalCase>& info) { return info.param.name; });

TEST(RecoverInterruptedInstall, AWorkingFolderThatIsALinkIsNeverWorkedThrough) {
  for (const char* working : {"Lodestar.staging", "Lodestar.replaced"}) {
    SCOPED_TRACE(working);
    // The AddOns folder is the test server's, where the link can be made.
    const std::string addons = MakeLinkToAFolder(std::string("recover-") + working, working);
    ASSERT_FALSE(addons.empty());
    const std::string target = addons.substr(0, addons.size() - 1) + ".target\\";
    CreateFolders(addons + "Lodestar");
    ASSERT_TRUE(WriteFileBytes(addons + "Lodestar\\Lodestar.toc", "## Version: 1.0\r\n"));
    ASSERT_TRUE(WriteFileBytes(addons + kJournalFileName,
                               kJournalHeader + "package Lodestar.zip\nreplace-folder "
                                                "Lodestar\nswap\n"));

    EXPECT_EQ(RecoverInterruptedInstall(addons), RecoveryResult::kSetAside);

    EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\Lodestar.toc"), "## Version: 1.0\r\n");
    EXPECT_EQ(ReadFileBytes(target + "precious.txt"), "not the updater's");
    EXPECT_FALSE(Exists(target + "Lodestar"));
    EXPECT_TRUE(Exists(addons + kRejectedJournalFileName));
  }
}

TEST(InstallPackage, AWorkingFolderThatIsALinkRefusesTheInstall) {
  const std::string addons = MakeLinkToAFolder("install-staging", "Lodestar.staging");
  ASSERT_FALSE(addons.empty());
  const std::string target = addons.substr(0, addons.size() - 1) + ".target\\";
  WriteInstalledAddon(addons);
  ASSERT_TRUE(WriteFileBytes(addons + "Lodestar.zip", PackageBytes("infozip_addon.zip")));
  const auto before = SnapshotTree(target);
  InstallJournal journal;
  ASSERT_EQ(journal.Open(addons, true), InstallJournal::OpenResult::kOpened);

  EXPECT_EQ(InstallPackage(addons + "Lodestar.zip", addons, journal, kGoOn),
            InstallResult::kFolderNeedsAttention);

  EXPECT_EQ(SnapshotTree(target), before);
  EXPECT_EQ(ReadFileBytes(addons + "Lodestar\\Lodestar.lua"), "-- old core\r\n");
}

std::wstring Wide(const std::string& ansi) {
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                    wide.data(), static_cast<int>(wide.size())));
  return wide;
}

// A player's file whose name has a character code page 936 cannot hold (the
// system lists it with "?"): by that name it can be neither moved into the
// new folder nor left behind, so the install changes nothing.
TEST(InstallPackage, AKeptFileWhoseNameTheCodePageCannotHoldRefusesTheInstall) {
  GameFolder game;
  const std::wstring unnamable = Wide(game.addons + "Lodestar\\") + L"\u0E01\u0E02.lua";
  {
    UniqueFileHandle file(::CreateFileW(unnamable.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), "mine", 4, &written, nullptr));
  }
  ASSERT_TRUE(WriteFileBytes(game.package, PackageBytes("infozip_addon.zip")));
  const auto before = SnapshotTree(game.addons);
  ScratchDir logFolder;
  common::StartDiagnosticLog(logFolder.path());

  EXPECT_EQ(InstallWithJournal(game, kGoOn), InstallResult::kFolderNeedsAttention);

  common::StartDiagnosticLog("");
  auto expected = before;
  expected.erase("Lodestar.zip");
  EXPECT_EQ(SnapshotTree(game.addons), expected);
  EXPECT_NE(::GetFileAttributesW(unnamable.c_str()), INVALID_FILE_ATTRIBUTES);
  ExpectNoWorkingFolders(game.addons);
  const std::string log = ReadFileBytes(logFolder.path() + common::kDiagnosticLogName);
  EXPECT_NE(log.find("its name cannot be held in the code page"), std::string::npos) << log;
}

}  // namespace
}  // namespace update
