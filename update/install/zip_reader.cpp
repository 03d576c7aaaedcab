#include "update/install/zip_reader.h"

#include <zlib.h>

#include "update/install/zip_file_io.h"

namespace update {

namespace {

constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixDirectoryType = 0040000;
constexpr int kFailed = -1;

}  // namespace

unsigned WindowsAttributesOf(std::uint32_t externalAttributes) {
  unsigned attributes = externalAttributes & 0xFF;
  if (((externalAttributes >> 16) & kUnixTypeMask) == kUnixDirectoryType) {
    attributes |= kDirectoryAttribute;
  }
  return attributes;
}

ZipReader::ZipReader(const std::string& path) {
  zlib_filefunc64_def functions = BufferedZipFileFunctions();
  archive_.reset(unzOpen2_64(path.c_str(), &functions));
  if (!archive_) return;
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive_.get(), &global) != UNZ_OK || !ReadEntries(global.number_entry)) {
    // An archive that cannot be listed whole is damaged: installing the part
    // before the damage would pass for a complete update.
    archive_.reset();
    entries_.clear();
  }
}

bool ZipReader::ReadEntries(std::uint64_t expectedCount) {
  if (expectedCount > kMostZipEntries) return false;
  const unzFile archive = archive_.get();
  std::uint64_t nameBytes = 0;
  int status = unzGoToFirstFile(archive);
  for (; status == UNZ_OK; status = unzGoToNextFile(archive)) {
    // minizip reads on past a count of 65535 (for archives that overflowed the
    // 16-bit count) until a record fails to read.
    if (entries_.size() == kMostZipEntries) return false;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return false;
    }
    nameBytes += info.size_filename;
    if (nameBytes > kMostZipNameBytes) return false;
    std::string name(info.size_filename, '\0');
    Entry entry{};
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        unzGetFilePos64(archive, &entry.position) != UNZ_OK) {
      return false;
    }
    entry.info.name = std::move(name);
    entry.info.attributes = WindowsAttributesOf(static_cast<std::uint32_t>(info.external_fa));
    entry.info.size = info.uncompressed_size;
    entry.info.crc = static_cast<std::uint32_t>(info.crc);
    entry.encrypted = (info.flag & 1) != 0;
    entries_.push_back(std::move(entry));
  }
  return status == UNZ_END_OF_LIST_OF_FILE && entries_.size() == expectedCount;
}

int ZipReader::Read(int index, const Sink& sink, const std::atomic<bool>* stop) {
  if (!archive_ || index < 0 || index >= entryCount()) return kFailed;
  const unzFile archive = archive_.get();
  Entry& entry = entries_[index];
  if (entry.encrypted) return kFailed;
  if (unzGoToFilePos64(archive, &entry.position) != UNZ_OK) return kFailed;
  if (unzOpenCurrentFile(archive) != UNZ_OK) return kFailed;
  int result = UNZ_OK;
  char buffer[64 * 1024];
  std::uint64_t read = 0;
  uLong crc = crc32(0, Z_NULL, 0);
  for (;;) {
    if (stop && stop->load()) {
      result = kFailed;
      break;
    }
    const int got = unzReadCurrentFile(archive, buffer, sizeof buffer);
    if (got < 0) {
      result = got;
      break;
    }
    if (got == 0) break;
    if (!sink(buffer, static_cast<std::size_t>(got))) {
      result = kFailed;
      break;
    }
    read += static_cast<unsigned>(got);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
  }
  const int closed = unzCloseCurrentFile(archive);
  if (result == UNZ_OK) result = closed;
  // minizip examines the CRC only once the declared size has come out: data
  // that ends early passes its close whatever the CRC.
  if (result == UNZ_OK && read != entry.info.size) result = UNZ_BADZIPFILE;
  if (result == UNZ_OK && crc != entry.info.crc) result = UNZ_CRCERROR;
  return result;
}

}  // namespace update
