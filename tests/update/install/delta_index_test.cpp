// A delta's index and its zstd frames, read as the install reads them.
#include "update/install/delta_index.h"

#include <gtest/gtest.h>

#include <string>

#include "update/install/zstd_frame.h"
#include "tests/update/update_test_helpers.h"

namespace update {
namespace {

const std::string kDigest(64, 'a');
const std::string kOther(64, 'b');

std::string Index(const std::string& lines) { return "Lodestar delta 1\n" + lines; }

TEST(ParseDeltaIndex, ReadsEachFileAndWhereItGoes) {
  const ParsedDeltaIndex parsed =
      ParseDeltaIndex(Index("same 12 " + kDigest + " - - Lodestar/Lodestar.toc\n" +  //
                            "patch 70000 " + kDigest + " " + kOther + " 2.zst Lodestar/a b.lua\n" +
                            "whole 5 " + kOther + " - 3.zst Lodestar_Options/x.lua\n"));
  ASSERT_TRUE(parsed.index) << parsed.problem;
  const auto& files = parsed.index->files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].made, DeltaFile::Made::kSame);
  EXPECT_EQ(files[0].path, "Lodestar\\Lodestar.toc");
  // An unchanged file's base is the file itself.
  EXPECT_EQ(files[0].baseSha256, kDigest);
  EXPECT_EQ(files[0].member, "");
  EXPECT_EQ(files[1].made, DeltaFile::Made::kPatch);
  EXPECT_EQ(files[1].path, "Lodestar\\a b.lua");
  EXPECT_EQ(files[1].size, 70000u);
  EXPECT_EQ(files[1].baseSha256, kOther);
  EXPECT_EQ(files[1].member, "2.zst");
  EXPECT_EQ(files[2].made, DeltaFile::Made::kWhole);
  EXPECT_EQ(files[2].baseSha256, "");
  EXPECT_EQ(files[2].sha256, kOther);
  EXPECT_EQ(parsed.index->totalSize, 70017u);
}

struct BadIndexCase {
  const char* name;
  std::string text;
  const char* problem;
};

class BadDeltaIndexTest : public testing::TestWithParam<BadIndexCase> {};

TEST_P(BadDeltaIndexTest, IsRefusedWithItsReason) {
  const ParsedDeltaIndex parsed = ParseDeltaIndex(GetParam().text);
  EXPECT_FALSE(parsed.index);
  EXPECT_NE(parsed.problem.find(GetParam().problem), std::string::npos) << parsed.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, BadDeltaIndexTest,
    testing::Values(
        BadIndexCase{"OtherHeader", "Lodestar delta 2\nsame 1 " + kDigest + " - - Lodestar/a\n",
                     "no index of ours"},
        BadIndexCase{"CutOff", Index("same 1 " + kDigest + " - - Lodestar/a"), "no index of ours"},
        BadIndexCase{"NoFile", Index(""), "no file"},
        BadIndexCase{"UnknownKind", Index("copy 1 " + kDigest + " - - Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"SizeNotDigits", Index("same 1k " + kDigest + " - - Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"SizePastAnyFile", Index("same 4294967297 " + kDigest + " - - Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"ShortDigest", Index("same 1 abc - - Lodestar/a\n"), "another form"},
        BadIndexCase{"PatchWithoutBase", Index("patch 1 " + kDigest + " - 1.zst Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"SameWithMember", Index("same 1 " + kDigest + " - 1.zst Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"WholeWithoutMember", Index("whole 1 " + kDigest + " - - Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"MemberIsTheIndex", Index("whole 1 " + kDigest + " - index.zst Lodestar/a\n"),
                     "another form"},
        BadIndexCase{"TooFewFields", Index("same 1 " + kDigest + " -\n"), "another form"},
        BadIndexCase{"Parent", Index("whole 1 " + kDigest + " - 1.zst ../escaped.lua\n"),
                     "../escaped.lua is no file a package installs"},
        BadIndexCase{"ParentInside",
                     Index("whole 1 " + kDigest + " - 1.zst Lodestar/../../escaped.lua\n"),
                     "no file a package installs"},
        BadIndexCase{"Absolute", Index("whole 1 " + kDigest + " - 1.zst C:/escaped.lua\n"),
                     "no file a package installs"},
        BadIndexCase{"Device", Index("whole 1 " + kDigest + " - 1.zst Lodestar/aux.lua\n"),
                     "no file a package installs"},
        BadIndexCase{"AtTheRoot", Index("whole 1 " + kDigest + " - 1.zst readme.txt\n"),
                     "no file a package installs"},
        BadIndexCase{"Twice",
                     Index("same 1 " + kDigest + " - - Lodestar/a.lua\n" + "whole 1 " + kDigest +
                           " - 1.zst Lodestar\\A.LUA\n"),
                     "Lodestar\\A.LUA is named twice"},
        BadIndexCase{"PatchPastTheWindow",
                     Index("patch 67108865 " + kDigest + " " + kOther + " 1.zst Lodestar/big\n"),
                     "larger than a patch may make"}),
    [](const testing::TestParamInfo<BadIndexCase>& info) { return info.param.name; });

// ---- zstd frames ----

std::string Frame(const std::string& name) { return PackageBytes("deltas/" + name); }

std::string WindowText() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "hello delta window\n";
  return text;
}

// Decodes in pieces of `piece` bytes; nothing when the decoder refuses.
std::optional<std::string> Decoded(const std::string& frame, std::size_t piece = 7) {
  ZstdFrameDecoder decoder;
  std::string out;
  for (std::size_t at = 0; at < frame.size(); at += piece) {
    if (!decoder.Feed(frame.data() + at, std::min(piece, frame.size() - at),
                      [&out](const char* data, std::size_t size) {
                        out.append(data, size);
                        return true;
                      })) {
      return std::nullopt;
    }
  }
  if (!decoder.Finished()) return std::nullopt;
  return out;
}

TEST(ZstdFrameDecoder, DecodesAFrameOfTheLargestWindowAllowed) {
  EXPECT_EQ(Decoded(Frame("window_64mib.zst")), WindowText());
  EXPECT_EQ(Decoded(Frame("window_64mib.zst"), 1), WindowText());
}

// A hostile delta can declare any window: the decoder would hold that much.
TEST(ZstdFrameDecoder, RefusesAFrameThatDeclaresALargerWindow) {
  EXPECT_FALSE(Decoded(Frame("window_128mib.zst")));
}

TEST(ZstdFrameDecoder, RefusesASecondFrameAndACutOffOne) {
  EXPECT_FALSE(Decoded(Frame("two_frames.zst")));
  const std::string frame = Frame("window_64mib.zst");
  EXPECT_FALSE(Decoded(frame.substr(0, frame.size() - 1)));
}

TEST(ZstdFrameDecoder, StopsWhenTheSinkRefuses) {
  ZstdFrameDecoder decoder;
  const std::string frame = Frame("window_64mib.zst");
  EXPECT_FALSE(
      decoder.Feed(frame.data(), frame.size(), [](const char*, std::size_t) { return false; }));
  EXPECT_FALSE(decoder.Finished());
}

TEST(ZstdFrameDecoder, RefusesABaseLargerThanTheWindow) {
  const std::string base(kLargestZstdWindow + 1, 'x');
  ZstdFrameDecoder decoder(&base);
  const std::string frame = Frame("window_64mib.zst");
  EXPECT_FALSE(
      decoder.Feed(frame.data(), frame.size(), [](const char*, std::size_t) { return true; }));
}

}  // namespace
}  // namespace update
