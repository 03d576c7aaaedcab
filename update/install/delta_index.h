// A delta's index: which files of the new release it builds, and how each
// is made from the installed files. tools/delta.py writes it; it is trusted
// through the delta's digest in the signed manifest, and parsed here once
// into a plain struct.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update {

// The delta's member that holds the index, zstd-compressed.
inline constexpr char kDeltaIndexMember[] = "index.zst";
// The index of an addon of a few thousand files takes a few hundred KiB.
inline constexpr std::size_t kLongestDeltaIndex = 16 * 1024 * 1024;

struct DeltaFile {
  enum class Made {
    kSame,   // the installed file as it is
    kPatch,  // member is a zstd patch against the installed file
    kWhole,  // member is the file, zstd-compressed on its own
  };
  Made made = Made::kWhole;
  // Where below the AddOns folder the file goes, as a package's entry of
  // that name would ("\" between parts); the installed file of a kSame or
  // kPatch is the one at the same place.
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  // What the installed file a kSame or kPatch is made from must have: the
  // file's own digest for kSame; empty for kWhole.
  std::string baseSha256;
  // The delta's member; empty for kSame.
  std::string member;
};

struct DeltaIndex {
  std::vector<DeltaFile> files;
  std::uint64_t totalSize = 0;  // of the files built
};

// The index in text, or why it cannot be used: a wrong header, a line of
// another form, a name that a package's entry could not be installed as (one
// outside the AddOns folder among them), the same place twice, a patch of a
// file or onto a base larger than zstd's window allows, no file at all.
struct ParsedDeltaIndex {
  std::optional<DeltaIndex> index;
  std::string problem;
};
ParsedDeltaIndex ParseDeltaIndex(const std::string& text);

}  // namespace update
