#include "update/install/delta_index.h"

#include <set>

#include "common/ansi_text.h"
#include "update/install/entry_names.h"
#include "update/install/zstd_frame.h"
#include "update/trust/sha256.h"

namespace update {

namespace {

constexpr char kHeader[] = "Lodestar delta 1";
constexpr char kNone[] = "-";
// As many files as a package may list (kMostZipEntries), each far past any
// file of an addon: their sizes add up without overflow.
constexpr std::size_t kMostIndexedFiles = 100000;
constexpr std::uint64_t kLargestListedFile = 1ull << 32;

std::optional<std::uint64_t> Size(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t size = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    size = size * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (size > kLargestListedFile) return std::nullopt;
  return size;
}

// The line's first five fields, each ended by a space, and the rest (the
// name, which may hold spaces).
std::optional<std::vector<std::string>> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    const std::size_t space = line.find(' ', start);
    if (space == std::string::npos || space == start) return std::nullopt;
    fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<DeltaFile::Made> MadeOf(const std::string& text) {
  if (text == "same") return DeltaFile::Made::kSame;
  if (text == "patch") return DeltaFile::Made::kPatch;
  if (text == "whole") return DeltaFile::Made::kWhole;
  return std::nullopt;
}

// The file a line names, or why the line cannot be used.
std::optional<DeltaFile> FileOf(const std::string& line, std::string& problem) {
  const auto fields = Fields(line);
  const auto made = fields ? MadeOf((*fields)[0]) : std::nullopt;
  const auto size = fields ? Size((*fields)[1]) : std::nullopt;
  if (!made || !size || !IsSha256Hex((*fields)[2])) {
    problem = "a line of another form: " + line;
    return std::nullopt;
  }
  DeltaFile file;
  file.made = *made;
  file.size = *size;
  file.sha256 = (*fields)[2];
  const std::string& base = (*fields)[3];
  const std::string& member = (*fields)[4];
  const bool patch = *made == DeltaFile::Made::kPatch;
  const bool same = *made == DeltaFile::Made::kSame;
  if ((patch ? !IsSha256Hex(base) : base != kNone) || (same ? member != kNone : member == kNone) ||
      member == kDeltaIndexMember) {
    problem = "a line of another form: " + line;
    return std::nullopt;
  }
  file.baseSha256 = patch ? base : same ? file.sha256 : std::string();
  if (!same) file.member = member;
  if (patch && file.size > kLargestZstdWindow) {
    problem = (*fields)[5] + " is larger than a patch may make";
    return std::nullopt;
  }
  const EntryTarget place = TargetOfEntry((*fields)[5], 0);
  if (place.kind != EntryTarget::Kind::kInstalled) {
    problem = (*fields)[5] + " is no file a package installs" +
              (place.reason.empty() ? "" : ": " + place.reason);
    return std::nullopt;
  }
  file.path = place.path;
  return file;
}

}  // namespace

ParsedDeltaIndex ParseDeltaIndex(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size() || lines.empty() || lines.front() != kHeader) {
    return {std::nullopt, "no index of ours (its header, or a last line cut off)"};
  }
  if (lines.size() - 1 > kMostIndexedFiles) {
    return {std::nullopt, "more files than a package may hold"};
  }
  DeltaIndex index;
  std::set<std::string> places;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string problem;
    std::optional<DeltaFile> file = FileOf(lines[i], problem);
    if (!file) return {std::nullopt, problem};
    if (!places.insert(common::AnsiToLowerCase(file->path)).second) {
      return {std::nullopt, file->path + " is named twice"};
    }
    index.totalSize += file->size;
    index.files.push_back(std::move(*file));
  }
  if (index.files.empty()) return {std::nullopt, "no file"};
  return {std::move(index), {}};
}

}  // namespace update
