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

// 腬 (C4 5C), 運 (DF 5C) and 淺 (9C 5C) end in a byte with the value of "\":
// kept files so named that the journal lost would go with the replaced copy.
TEST(InstallJournal, NamesEndingInTheSecondByteOfACharacterRoundTrip) {
  JournalRecord record;
  record.package = "Lodestar.zip";
  record.addedFolders = {"淺"};
  record.replacedFolders = {"Lodestar", "誠"};
  record.keptEntries = {"Lodestar\\腬", "Lodestar\\abc", "Lodestar\\Sounds\\運", "誠\\淺"};
  record.swapping = true;
  const auto read = ParseJournal(FormatJournal(record));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->addedFolders, record.addedFolders);
  EXPECT_EQ(read->replacedFolders, record.replacedFolders);
  EXPECT_EQ(read->keptEntries, record.keptEntries);
  EXPECT_TRUE(read->swapping);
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
      "keep Lodestar\\aux.lua\n"
      "keep Lodestar\\x.lua:stream\n"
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
