#include "update/install/install_journal.h"

#include <gtest/gtest.h>

namespace update {
namespace {

using Names = std::vector<std::string>;

TEST(InstallJournal, FolderSwapRoundTripsAndOnlyAWholeSwapLineCounts) {
  JournalRecord record;
  record.package = "Lodestar-1.2.0.zip";
  record.addedFolders = {"Lodestar_Options"};
  record.replacedFolders = {"Lodestar"};
  record.keptEntries = {"Lodestar\\kept.lua", "Lodestar\\old media"};
  record.swapping = true;
  const std::string text = FormatJournal(record);
  EXPECT_EQ(text,
            "Lodestar install journal 2\n"
            "package Lodestar-1.2.0.zip\n"
            "add-folder Lodestar_Options\n"
            "replace-folder Lodestar\n"
            "keep Lodestar\\kept.lua\n"
            "keep Lodestar\\old media\n"
            "swap\n");
  const auto read = ParseJournal(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->package, record.package);
  EXPECT_EQ(read->addedFolders, record.addedFolders);
  EXPECT_EQ(read->replacedFolders, record.replacedFolders);
  EXPECT_EQ(read->keptEntries, record.keptEntries);
  EXPECT_TRUE(read->swapping);

  // Cut off anywhere, a journal never reads as swapping unless it ends with
  // the whole "swap" line.
  for (std::size_t length = 0; length < text.size(); ++length) {
    const auto cut = ParseJournal(text.substr(0, length));
    ASSERT_TRUE(cut) << length;
    EXPECT_FALSE(cut->swapping) << length;
  }
}

// A swap as a run of this version writes it: what identifies each folder it
// moves, and the files it brings.
JournalRecord IdentifiedSwap() {
  JournalRecord record;
  record.package = "Lodestar-1.2.0.zip";
  record.addedFolders = {"Lodestar_Options"};
  record.replacedFolders = {"Lodestar"};
  record.keptEntries = {"Lodestar\\kept.lua"};
  record.newFolderIds = {{"Lodestar", {0x1234ABCD, 0x0001000000000042}},
                         {"Lodestar_Options", {0x1234ABCD, 0x43}}};
  record.oldFolderIds = {{"Lodestar", {0x1234ABCD, 0xFFFFFFFFFFFFFFFF}}};
  record.installedFiles = {{"Lodestar\\Lodestar.toc", 43, 0xDEADBEEF},
                           {"Lodestar\\media\\big file.tga", 67108864, 0},
                           {"Lodestar_Options\\options.lua", 0, 0x00000001}};
  record.stagedAt = 133500000000000000;
  record.swapping = true;
  return record;
}

void ExpectSameSwap(const JournalRecord& read, const JournalRecord& written) {
  EXPECT_EQ(read.package, written.package);
  EXPECT_EQ(read.addedFolders, written.addedFolders);
  EXPECT_EQ(read.replacedFolders, written.replacedFolders);
  EXPECT_EQ(read.keptEntries, written.keptEntries);
  EXPECT_EQ(read.newFolderIds, written.newFolderIds);
  EXPECT_EQ(read.oldFolderIds, written.oldFolderIds);
  EXPECT_EQ(read.installedFiles, written.installedFiles);
  EXPECT_EQ(read.stagedAt, written.stagedAt);
}

TEST(InstallJournal, IdentitiesAndInstalledFilesRoundTrip) {
  const JournalRecord swap = IdentifiedSwap();
  const std::string text = FormatJournal(swap);
  EXPECT_EQ(text,
            "Lodestar install journal 2\n"
            "package Lodestar-1.2.0.zip\n"
            "add-folder Lodestar_Options\n"
            "replace-folder Lodestar\n"
            "keep Lodestar\\kept.lua\n"
            "new-id 1234ABCD-0001000000000042 Lodestar\n"
            "new-id 1234ABCD-0000000000000043 Lodestar_Options\n"
            "old-id 1234ABCD-FFFFFFFFFFFFFFFF Lodestar\n"
            "staged-at 133500000000000000\n"
            "installed-file DEADBEEF 43 Lodestar\\Lodestar.toc\n"
            "installed-file 00000000 67108864 Lodestar\\media\\big file.tga\n"
            "installed-file 00000001 0 Lodestar_Options\\options.lua\n"
            "swap\n");
  const auto read = ParseJournal(text);
  ASSERT_TRUE(read);
  ExpectSameSwap(*read, swap);
  EXPECT_TRUE(read->swapping);
  EXPECT_FALSE(read->installed);
}

TEST(InstallJournal, TheInstalledRecordAddsOneLineAndOnlyItsWholeLineCounts) {
  JournalRecord installed = IdentifiedSwap();
  const std::string swapText = FormatJournal(installed);
  installed.swapping = false;
  installed.installed = true;
  const std::string text = FormatJournal(installed);
  // Written by appending that line alone.
  EXPECT_EQ(text, swapText + "installed\n");
  const auto read = ParseJournal(text);
  ASSERT_TRUE(read);
  ExpectSameSwap(*read, installed);
  EXPECT_FALSE(read->swapping);
  EXPECT_TRUE(read->installed);
  EXPECT_TRUE(EndSaysInstalled(text.substr(text.size() - 40)));

  // An append cut short, or followed by bytes the disk never got (zeros),
  // leaves the swap to put back.
  for (const std::string& cut :
       {swapText + "ins", swapText + "installed", swapText + std::string(10, '\0')}) {
    const auto partly = ParseJournal(cut);
    ASSERT_TRUE(partly);
    EXPECT_TRUE(partly->swapping) << cut.substr(swapText.size());
    EXPECT_FALSE(partly->installed);
    EXPECT_FALSE(EndSaysInstalled(cut));
  }
  // Any shorter cut reads as no swap at all, as before.
  for (std::size_t length = 0; length < swapText.size(); ++length) {
    const auto cut = ParseJournal(swapText.substr(0, length));
    ASSERT_TRUE(cut) << length;
    EXPECT_FALSE(cut->swapping || cut->installed) << length;
  }
  // "installed" only counts after "swap".
  const auto alone = ParseJournal("Lodestar install journal 2\ninstalled\n");
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->installed);
}

TEST(InstallJournal, MalformedIdentitiesAndFilesAreLeftOut) {
  const auto read = ParseJournal(
      "Lodestar install journal 2\n"
      "replace-folder Lodestar\n"
      "new-id 1234ABCD-42 Lodestar\n"
      "new-id 1234abcd-0000000000000042 Lodestar\n"
      "old-id 1234ABCD-0000000000000042 ..\n"
      "old-id 1234ABCD_0000000000000042 Lodestar\n"
      "staged-at 12x\n"
      "installed-file DEADBEEF 18446744073709551616 Lodestar\\a.lua\n"
      "installed-file DEADBEE 1 Lodestar\\a.lua\n"
      "installed-file DEADBEEF 1 ..\\a.lua\n"
      "installed-file DEADBEEF 1\n"
      "installed-file DEADBEEF 18446744073709551615 Lodestar\\b.lua\n");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->newFolderIds.empty());
  EXPECT_TRUE(read->oldFolderIds.empty());
  EXPECT_EQ(read->stagedAt, 0u);
  EXPECT_EQ(read->installedFiles,
            (std::vector<InstalledFile>{{"Lodestar\\b.lua", 18446744073709551615u, 0xDEADBEEF}}));
}

TEST(InstallJournal, FileByFileJournalOfTheEarlierVersionIsStillRead) {
  const auto read = ParseJournal(
      "Lodestar install journal 1\n"
      "package Lodestar.zip\n"
      "folder Lodestar\\fresh\n"
      "file Lodestar\\Lodestar.lua\n"
      "file Lodestar\\fresh\\new.lua\n"
      "swap\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->folders, Names{"Lodestar\\fresh"});
  EXPECT_EQ(read->files, (Names{"Lodestar\\Lodestar.lua", "Lodestar\\fresh\\new.lua"}));
  EXPECT_TRUE(read->addedFolders.empty());
  EXPECT_TRUE(read->swapping);
}

TEST(InstallJournal, NamesThatCouldReachOutsideAreLeftOut) {
  const auto read = ParseJournal(
      "Lodestar install journal 2\n"
      "add-folder ..\n"
      "add-folder Lodestar\\nested\n"
      "replace-folder C:\n"
      "replace-folder \\Windows\n"
      "replace-folder Lodestar\n"
      "keep Lodestar\\..\\..\\x\n"
      "keep toplevel\n"
      "keep Lodestar\\kept.lua\n");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->addedFolders.empty());
  EXPECT_EQ(read->replacedFolders, Names{"Lodestar"});
  EXPECT_EQ(read->keptEntries, Names{"Lodestar\\kept.lua"});
  EXPECT_FALSE(read->swapping);
}

TEST(InstallJournal, AnotherHeaderIsNoJournalOfOurs) {
  EXPECT_FALSE(ParseJournal("Lodestar install journal 3\nswap\n"));
  EXPECT_FALSE(ParseJournal("replace-folder Lodestar\nswap\n"));
}

}  // namespace
}  // namespace update
