#include "update/install/delta_install.h"

#include <windows.h>

#include <map>
#include <optional>

#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/unique_handle.h"
#include "update/install/delta_index.h"
#include "update/install/zip_reader.h"
#include "update/install/zstd_frame.h"
#include "update/trust/sha256.h"

namespace update {

namespace {

using Sink = ZipReader::Sink;

UniqueFileHandle OpenForReading(const std::string& path) {
  return UniqueFileHandle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Hands the file's bytes to sink; false when it cannot be read to its end.
bool ReadInPieces(const std::string& path, const Sink& sink, const std::atomic<bool>& cancel) {
  const UniqueFileHandle file = OpenForReading(path);
  if (!file) return false;
  char buffer[64 * 1024];
  for (;;) {
    if (cancel.load()) return false;
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    if (!sink(buffer, read)) return false;
  }
}

// A patch's base, whole; nothing when it cannot be read or is larger than a
// patch may be made against.
std::optional<std::string> ReadBase(const std::string& path) {
  const UniqueFileHandle file = OpenForReading(path);
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > kLargestZstdWindow) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() &&
      (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

class DeltaBuild {
 public:
  DeltaBuild(const std::string& deltaPath, const std::string& addonsFolder,
             const BuildProgress& progress)
      : deltaPath_(deltaPath), addons_(addonsFolder), delta_(deltaPath), progress_(progress) {}

  // The index, or nothing with the reason logged.
  std::optional<DeltaIndex> ReadIndex() {
    if (!delta_.opened()) return Unusable("cannot be read whole");
    for (int i = 0; i < delta_.entryCount(); ++i) members_[delta_.entry(i).name] = i;
    std::string text;
    if (!Decode(kDeltaIndexMember, nullptr, [&text](const char* data, std::size_t size) {
          if (text.size() + size > kLongestDeltaIndex) return false;
          text.append(data, size);
          return true;
        })) {
      return Unusable("has no index that decodes");
    }
    ParsedDeltaIndex parsed = ParseDeltaIndex(text);
    if (!parsed.index) return Unusable("has an unusable index: " + parsed.problem);
    for (const DeltaFile& file : parsed.index->files) {
      if (!file.member.empty() && members_.count(file.member) == 0) {
        return Unusable("lacks the member " + file.member);
      }
    }
    return std::move(parsed.index);
  }

  // Every installed file that the index makes a file from has its digest.
  bool BasesMatch(const DeltaIndex& index) const {
    for (const DeltaFile& file : index.files) {
      if (file.baseSha256.empty()) continue;
      const auto digest = Sha256HexOfFile(addons_ + file.path);
      if (!digest || !SameSha256Hex(*digest, file.baseSha256)) {
        common::LogEvent("delta", addons_ + file.path,
                         digest ? "is not the file the delta was made from"
                                : "is missing: the delta was made from it");
        return false;
      }
    }
    return true;
  }

  InstallResult Build(const DeltaIndex& index, StagingFolder& staging,
                      const std::atomic<bool>& cancel) {
    total_ = index.totalSize;
    for (const DeltaFile& file : index.files) {
      if (cancel.load()) return InstallResult::kCancelled;
      const std::optional<std::string> target = staging.Place(file.path);
      if (!target) return InstallResult::kDamaged;
      if (!BuildFile(file, *target, cancel)) {
        ::DeleteFileA(target->c_str());
        if (cancel.load()) return InstallResult::kCancelled;
        return InstallResult::kDamaged;
      }
    }
    return InstallResult::kInstalled;
  }

 private:
  std::nullopt_t Unusable(const std::string& why) const {
    common::LogEvent("delta", deltaPath_, why);
    return std::nullopt;
  }

  // Decodes the member's zstd frame into sink, against base when given.
  bool Decode(const std::string& member, const std::string* base, const Sink& sink,
              const std::atomic<bool>* cancel = nullptr) {
    const auto found = members_.find(member);
    if (found == members_.end()) return false;
    ZstdFrameDecoder decoder(base);
    const int read = delta_.Read(
        found->second,
        [&](const char* data, std::size_t size) { return decoder.Feed(data, size, sink); }, cancel);
    return read == 0 && decoder.Finished();
  }

  bool BuildFile(const DeltaFile& file, const std::string& target,
                 const std::atomic<bool>& cancel) {
    const UniqueFileHandle out = common::CreateEmptyFile(target);
    if (!out) return Failed(file, "cannot be written");
    Sha256 hash;
    std::uint64_t written = 0;
    const Sink write = [&](const char* data, std::size_t size) {
      if (size > file.size - written) return false;
      DWORD done = 0;
      if (!::WriteFile(out.get(), data, static_cast<DWORD>(size), &done, nullptr) || done != size) {
        return false;
      }
      hash.Update(data, size);
      written += size;
      built_ += size;
      if (progress_) progress_(built_, total_);
      return true;
    };
    bool made = false;
    switch (file.made) {
      case DeltaFile::Made::kSame:
        made = ReadInPieces(addons_ + file.path, write, cancel);
        break;
      case DeltaFile::Made::kPatch:
        if (const auto base = ReadBase(addons_ + file.path)) {
          made = Decode(file.member, &*base, write, &cancel);
        }
        break;
      case DeltaFile::Made::kWhole:
        made = Decode(file.member, nullptr, write, &cancel);
        break;
    }
    if (cancel.load()) return false;
    if (!made)
      return Failed(file, "cannot be made from " + file.member + " and the installed file");
    const std::string digest = hash.FinishHex();
    if (written != file.size || !SameSha256Hex(digest, file.sha256)) {
      return Failed(file, "was built with " + std::to_string(written) + " bytes and SHA256 " +
                              digest + ", not the index's");
    }
    return true;
  }

  bool Failed(const DeltaFile& file, const std::string& why) const {
    common::LogEvent("delta", file.path, why);
    return false;
  }

  std::string deltaPath_;
  std::string addons_;
  ZipReader delta_;
  BuildProgress progress_;
  std::map<std::string, int> members_;
  std::uint64_t built_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

InstallResult InstallDelta(const std::string& deltaPath, const std::string& addonsFolder,
                           InstallJournal& journal, const std::atomic<bool>& cancel,
                           const BuildProgress& progress) {
  DeltaBuild build(deltaPath, addonsFolder, progress);
  const std::optional<DeltaIndex> index = build.ReadIndex();
  if (!index) return InstallResult::kDamaged;
  if (cancel.load()) return InstallResult::kCancelled;
  if (!build.BasesMatch(*index)) return InstallResult::kDamaged;
  return InstallBuiltFiles(addonsFolder, index->totalSize, journal, cancel,
                           [&](StagingFolder& staging, const std::atomic<bool>& stop) {
                             return build.Build(*index, staging, stop);
                           });
}

}  // namespace update
