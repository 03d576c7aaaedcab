#include "update/install/install_journal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/test_support.h"
#include "update/install/install_journal_win.h"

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

// What a journal's text is to this updater: a record of ours, a newer
// updater's journal to leave alone, or neither, which nothing may act on.
enum class Reads { kOurs, kNewer, kNeither };

struct JournalTextCase {
  const char* name;
  std::string text;
  Reads reads;
};

class JournalTextTest : public testing::TestWithParam<JournalTextCase> {};

TEST_P(JournalTextTest, IsOursANewerOnesOrNeither) {
  const JournalTextCase& c = GetParam();
  EXPECT_EQ(ParseJournal(c.text).has_value(), c.reads == Reads::kOurs);
  EXPECT_EQ(IsNewerJournalFormat(c.text), c.reads == Reads::kNewer);
}

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

const std::string kSwapJournal =
    "Lodestar install journal 2\npackage Lodestar.zip\nreplace-folder Lodestar\n"
    "keep Lodestar\\kept.lua\nswap\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, JournalTextTest,
    testing::Values(
        JournalTextCase{"ours", kSwapJournal, Reads::kOurs},
        JournalTextCase{"newer_format_number", "Lodestar install journal 9\nfolder-id 1\nswap\n",
                        Reads::kNewer},
        JournalTextCase{"newer_with_two_digits", "Lodestar install journal 10\n", Reads::kNewer},
        JournalTextCase{"newer_beyond_any_integer",
                        "Lodestar install journal 123456789012345678901234567890\n", Reads::kNewer},
        JournalTextCase{"newer_with_crlf", "Lodestar install journal 3\r\nswap\r\n", Reads::kNewer},
        JournalTextCase{"newer_cut_in_its_header", "Lodestar install journal 9", Reads::kNewer},
        // Our writer never writes "\r": someone else's copy of one of ours.
        JournalTextCase{"ours_with_crlf", WithCrLf(kSwapJournal), Reads::kNeither},
        JournalTextCase{"garbage_in_our_format",
                        "Lodestar install journal 2\nreplace-folder Lodestar\n\x01\xFE\x80garbage\n"
                        "swap\n",
                        Reads::kNeither},
        JournalTextCase{"empty_line_in_our_format", "Lodestar install journal 2\n\nswap\n",
                        Reads::kNeither},
        JournalTextCase{"older_format_number", "Lodestar install journal 0\nswap\n",
                        Reads::kNeither},
        JournalTextCase{"our_number_padded", "Lodestar install journal 02\nswap\n",
                        Reads::kNeither},
        JournalTextCase{"no_header", "not a journal at all\nswap\n", Reads::kNeither},
        JournalTextCase{"no_line_end_and_no_header", "not a journal at all", Reads::kNeither},
        JournalTextCase{"zeros_where_the_text_was", std::string(64, '\0'), Reads::kNeither},
        // A run ended as it wrote its first line had not begun anything.
        JournalTextCase{"cut_in_our_header", "Lodestar install jou", Reads::kOurs},
        JournalTextCase{"empty", "", Reads::kOurs}),
    [](const testing::TestParamInfo<JournalTextCase>& info) { return info.param.name; });

// ---- The journal's file ----

// A swap journal of ours, longer than any journal of ours can be.
std::string LargerThanAnyJournal(const std::string& header) {
  std::string text = header + "\nreplace-folder Lodestar\n";
  const std::string line = "keep Lodestar\\saved-variables-of-a-player.lua\n";
  while (text.size() <= 16 * 1024 * 1024) text += line;
  return text + "swap\n";
}

struct JournalFileCase {
  const char* name;
  std::string bytes;
  bool readOnly;
  InstallJournal::OpenResult opens;
};

class JournalFileTest : public testing::TestWithParam<JournalFileCase> {};

// A journal that is not opened is let go of as it was, byte for byte and
// attribute for attribute; one of ours is read whatever its attributes.
TEST_P(JournalFileTest, OpensOnlyAJournalOfOursAndLeavesAnyOtherAsItIs) {
  const JournalFileCase& c = GetParam();
  ScratchDir addons;
  const std::string path = addons.path() + kJournalFileName;
  ASSERT_TRUE(WriteFileBytes(path, c.bytes));
  if (c.readOnly) {
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  {
    InstallJournal journal;
    ASSERT_EQ(journal.Open(addons.path(), true), c.opens);
    if (c.opens == InstallJournal::OpenResult::kOpened) {
      EXPECT_TRUE(journal.record().swapping);
      EXPECT_EQ(journal.record().replacedFolders, Names{"Lodestar"});
      EXPECT_TRUE(journal.Write(JournalRecord{}));
    }
  }
  if (c.opens == InstallJournal::OpenResult::kOpened) {
    // Emptied, it went with its handle.
    EXPECT_EQ(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  } else {
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
    EXPECT_EQ(::GetFileAttributesA(path.c_str()), attributes);
  }
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JournalFileTest,
    testing::Values(
        JournalFileCase{"newer_format_number",
                        "Lodestar install journal 9\nreplace-folder Lodestar\nswap\n", false,
                        InstallJournal::OpenResult::kNewerFormat},
        JournalFileCase{"newer_and_larger_than_ours",
                        LargerThanAnyJournal("Lodestar install journal 3"), false,
                        InstallJournal::OpenResult::kNewerFormat},
        JournalFileCase{"newer_and_read_only",
                        "Lodestar install journal 9\nreplace-folder Lodestar\nswap\n", true,
                        InstallJournal::OpenResult::kNewerFormat},
        JournalFileCase{"ours_with_crlf",
                        "Lodestar install journal 2\r\nreplace-folder Lodestar\r\nswap\r\n", false,
                        InstallJournal::OpenResult::kNotUnderstood},
        JournalFileCase{"ours_larger_than_any_journal",
                        LargerThanAnyJournal("Lodestar install journal 2"), false,
                        InstallJournal::OpenResult::kNotUnderstood},
        JournalFileCase{"garbage_in_our_format",
                        "Lodestar install journal 2\nreplace-folder Lodestar\n\x01garbage\nswap\n",
                        false, InstallJournal::OpenResult::kNotUnderstood},
        JournalFileCase{"ours_read_only",
                        "Lodestar install journal 2\nreplace-folder Lodestar\nswap\n", true,
                        InstallJournal::OpenResult::kOpened}),
    [](const testing::TestParamInfo<JournalFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace update
