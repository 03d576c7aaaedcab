/*
 * Checks how a text file is split into lines and how the addon's version is found in them.
 * ReadLines is compared on line ends, NULs, its length limit and files it cannot read.
 * GetInstalledVersion gets a game folder whose .toc file holds either a fixture from the source
 * tree or a text from a table. The limit links the two: reading ends at a line that is too long,
 * so a version below it is not found and the answer is "0".
 */
#include "core/installed_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/game_folder.h"
#include "tests/support/test_support.h"
#include "common/unique_handle.h"

namespace core {
namespace {

using Lines = std::vector<std::string>;

// ---- ReadLines ----

struct LinesCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

class ReadLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReadLinesTest, SplitsTheFileIntoLines) {
  const LinesCase& c = GetParam();
  ScratchDir scratch;
  const std::string path = scratch.path() + "lines.txt";
  ASSERT_TRUE(WriteFileBytes(path, c.bytes));
  EXPECT_EQ(ReadLines(path), c.lines);
}

// The two sides of the limit: this many bytes still make a line, one more ends the reading.
const std::string kLongestLine(kMaxLineBytes, 'x');
const std::string kTooLongLine(kMaxLineBytes + 1, 'x');

// A line feed separates lines, so a final one is followed by an empty line and an empty file has
// one empty line. A carriage return right before it is dropped and does not count towards the
// limit; elsewhere it stays. A NUL cuts the text of its line but not the line itself: "ab\0cd\nef"
// gives ab and ef. A line over the limit is lost with everything after it, while the lines before
// it are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLinesTest,
    ::testing::Values(
        LinesCase{"EmptyFile", "", Lines{""}},
        LinesCase{"LastLineWithoutLineFeed", "a\nb", Lines{"a", "b"}},
        LinesCase{"FinalLineFeedGivesAnEmptyLine", "a\nb\n", Lines{"a", "b", ""}},
        LinesCase{"OnlyALineFeed", "\n", Lines{"", ""}},
        LinesCase{"CarriageReturnLineFeed", "a\r\nb\r\n", Lines{"a", "b", ""}},
        LinesCase{"LoneCarriageReturnStaysInTheLine", "a\rb\nc", Lines{"a\rb", "c"}},
        LinesCase{"EmptyLinesInBetween", "a\n\n\nb", Lines{"a", "", "", "b"}},
        LinesCase{"NulEndsTheLinesText", std::string("ab\0cd\nef", 8), Lines{"ab", "ef"}},
        LinesCase{"NulAtTheStart", std::string("\0x\ny", 4), Lines{"", "y"}},
        LinesCase{"CodePage936BytesUnchanged", "\xC4\xA7\xCA\xDE\nz",
                  Lines{"\xC4\xA7\xCA\xDE", "z"}},
        LinesCase{"LongestLineIsKept", kLongestLine + "\nend", Lines{kLongestLine, "end"}},
        LinesCase{"LongestLineAtTheEnd", "a\n" + kLongestLine, Lines{"a", kLongestLine}},
        LinesCase{"LongestLineWithCrLf", kLongestLine + "\r\nend", Lines{kLongestLine, "end"}},
        LinesCase{"TooLongLineEndsReading", "first\nsecond\n" + kTooLongLine + "\nlast\n",
                  Lines{"first", "second"}},
        LinesCase{"TooLongFirstLine", kTooLongLine, Lines{}},
        LinesCase{"VeryLongLineWithoutLineFeed", std::string(100000, 'y'), Lines{}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

// A file that cannot be opened gives an empty list, unlike an empty file with its one empty line.
// A first line over the limit gives an empty list as well, so that result does not prove the file
// is missing.
TEST(ReadLines, MissingFileGivesNoLines) {
  ScratchDir scratch;
  EXPECT_TRUE(ReadLines(scratch.path() + "absent.txt").empty());
  EXPECT_TRUE(ReadLines(scratch.path() + "absent\\absent.txt").empty());
}

TEST(ReadLines, FolderGivesNoLines) {
  ScratchDir scratch;
  CreateFolders(scratch.path() + "folder");
  EXPECT_TRUE(ReadLines(scratch.path() + "folder").empty());
}

TEST(ReadLines, ReadsAFileAnotherProgramHoldsOpenForWriting) {
  ScratchDir scratch;
  const std::string path = scratch.path() + "held.txt";
  ASSERT_TRUE(WriteFileBytes(path, "one\ntwo"));
  // The other handle has write access, so ReadLines can open the file only if it shares writing;
  // sharing just reading would end in a sharing violation.
  UniqueFileHandle held(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(ReadLines(path), (Lines{"one", "two"}));
}

// ---- GetInstalledVersion on .toc files as addons ship them ----

struct TocCase {
  const char* file;
  const char* version;
};

// Makes gtest report a failing case by its fixture's name.
void PrintTo(const TocCase& c, std::ostream* out) { *out << c.file; }

class TocFixtureTest : public ::testing::TestWithParam<TocCase> {};

// The version is taken as it stands: expected values such as "6.21 " and " 1.5.0" keep their
// spaces. An empty text is a result of its own, apart from the "0" that means none was found.
TEST_P(TocFixtureTest, GivesTheVersionOfTheFirstVersionLine) {
  const TocCase& c = GetParam();
  GameFolder game;
  // Copies the fixture to the place in the scratch folder where GetInstalledVersion looks, so the
  // source tree is read but not written.
  game.AddToc(ReadFileBytes(SourcePath(std::string("tests/data/toc/") + c.file)));
  EXPECT_EQ(GetInstalledVersion(game.path()), c.version);
}

// Expected values as tests/data/toc/README.md gives them.
INSTANTIATE_TEST_SUITE_P(Fixtures, TocFixtureTest,
                         ::testing::Values(TocCase{"bom-crlf.toc", "2.4.0"},
                                           TocCase{"bom-version-first-line.toc", "7.3.5"},
                                           TocCase{"zhcn-version-not-first.toc", "v3.0.2"},
                                           TocCase{"two-version-lines.toc", "1.0.7-Retail"},
                                           TocCase{"trailing-space-crlf.toc", "6.21 "},
                                           TocCase{"double-space.toc", " 1.5.0"},
                                           TocCase{"lowercase-version.toc", "0"},
                                           TocCase{"x-curse-packaged-before.toc", "2.0.3"},
                                           TocCase{"token-unsubstituted.toc", "@project-version@"},
                                           TocCase{"empty-version-crlf.toc", ""}));

TEST(TocFixtures, AreTheFilesTheTableNames) {
  // A fixture that went missing would read as "0" and pass by accident.
  for (const char* file : {"bom-crlf.toc", "two-version-lines.toc", "lowercase-version.toc"}) {
    // lowercase-version.toc needs this most, because the "0" expected for it is also what an empty
    // .toc file gives.
    EXPECT_FALSE(ReadFileBytes(SourcePath(std::string("tests/data/toc/") + file)).empty()) << file;
  }
}

struct TocTextCase {
  const char* name;
  std::string toc;
  std::string version;
};

class TocTextTest : public ::testing::TestWithParam<TocTextCase> {};

TEST_P(TocTextTest, FindsTheVersion) {
  const TocTextCase& c = GetParam();
  GameFolder game;
  game.AddToc(c.toc);
  EXPECT_EQ(GetInstalledVersion(game.path()), c.version);
}

// The mark is "## Version: " with this case and both spaces, searched for inside the line, so "###
// Version: 1.0" contains it from its second sign on. A lone carriage return ends the version,
// although ReadLines leaves it in the line. The 5000 n's are over the line limit: a version above
// them is found, one below gives "0". A line of exactly kMaxLineBytes does not stop the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, TocTextTest,
    ::testing::Values(
        TocTextCase{"Plain", "## Version: 7.3.5\n", "7.3.5"},
        TocTextCase{"SearchedAnywhereInTheLine", "### Version: 1.0\n", "1.0"},
        TocTextCase{"LoneCarriageReturnEndsTheVersion", "## Version: 1.0\rjunk\n", "1.0"},
        TocTextCase{"NoLineFeedAtTheEnd", "## Title: x\n## Version: 3.1", "3.1"},
        TocTextCase{"CodePage936Version", "## Version: \xB2\xE2\xCA\xD4\xB0\xE6\n",
                    "\xB2\xE2\xCA\xD4\xB0\xE6"},
        TocTextCase{"NoSpaceAfterColon", "## Version:1.0\n", "0"},
        TocTextCase{"NoSpaceAfterSigns", "##Version: 1.0\n", "0"},
        TocTextCase{"SmallV", "## version: 1.0\n", "0"}, TocTextCase{"EmptyFile", "", "0"},
        TocTextCase{"VersionBeforeATooLongLine",
                    "## Version: 4.2\n" + std::string(5000, 'n') + "\n## Version: 9.9\n", "4.2"},
        TocTextCase{"VersionAfterATooLongLineIsNotReached",
                    "## Title: x\n" + std::string(5000, 'n') + "\n## Version: 9.9\n", "0"},
        TocTextCase{"VersionAfterTheLongestLine",
                    std::string(kMaxLineBytes, 'n') + "\n## Version: 9.9\n", "9.9"}),
    [](const ::testing::TestParamInfo<TocTextCase>& info) { return info.param.name; });

// Goes through three stages that all give "0": no game folder, a game folder without the addon's
// folder, and the addon's folder without its .toc file.
TEST(GetInstalledVersion, MissingPiecesGiveZero) {
  GameFolder game;
  EXPECT_EQ(GetInstalledVersion(game.path() + "absent\\"), "0");
  EXPECT_EQ(GetInstalledVersion(game.path()), "0");
  CreateFolders(game.path() + "Interface\\AddOns\\Lodestar");
  EXPECT_EQ(GetInstalledVersion(game.path()), "0");
}

TEST(GetInstalledVersion, ReadsFromAFolderWithAChineseName) {
  GameFolder game("魔兽世界\\");
  game.AddVersion("5.0.1");
  EXPECT_EQ(GetInstalledVersion(game.path()), "5.0.1");
}

}  // namespace
}  // namespace core
