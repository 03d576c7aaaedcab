// Extraction writes through the platform's own file calls: for a package of
// many small files they cost Wine fewer server calls per file than the C
// runtime's.
#include <windows.h>
#include <zlib.h>

#include "common/files.h"
#include "common/unique_handle.h"
#include "update/install/zip_reader.h"

namespace update {

namespace {

constexpr int kFailed = -1;

}  // namespace

int ZipReader::Extract(int index, const std::string& target, const std::atomic<bool>* stop) {
  if (!archive_ || index < 0 || index >= entryCount()) return kFailed;
  const unzFile archive = archive_.get();
  Entry& entry = entries_[index];
  if (entry.encrypted) return kFailed;
  if (unzGoToFilePos64(archive, &entry.position) != UNZ_OK) return kFailed;
  if (unzOpenCurrentFile(archive) != UNZ_OK) return kFailed;
  int result = UNZ_OK;
  {
    const UniqueFileHandle out = common::CreateEmptyFile(target);
    if (!out) {
      unzCloseCurrentFile(archive);
      return kFailed;
    }
    char buffer[64 * 1024];
    std::uint64_t extracted = 0;
    uLong crc = crc32(0, Z_NULL, 0);
    for (;;) {
      if (stop && stop->load()) {
        result = kFailed;
        break;
      }
      const int read = unzReadCurrentFile(archive, buffer, sizeof buffer);
      if (read < 0) {
        result = read;
        break;
      }
      if (read == 0) break;
      DWORD written = 0;
      if (!::WriteFile(out.get(), buffer, static_cast<DWORD>(read), &written, nullptr) ||
          written != static_cast<DWORD>(read)) {
        result = kFailed;
        break;
      }
      extracted += static_cast<unsigned>(read);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(read));
    }
    const int closed = unzCloseCurrentFile(archive);
    if (result == UNZ_OK) result = closed;
    // minizip examines the CRC only once the declared size has come out: data
    // that ends early passes its close whatever the CRC.
    if (result == UNZ_OK && extracted != entry.info.size) result = UNZ_BADZIPFILE;
    if (result == UNZ_OK && crc != entry.info.crc) result = UNZ_CRCERROR;
  }
  if (result != UNZ_OK) ::DeleteFileA(target.c_str());
  return result;
}

}  // namespace update
