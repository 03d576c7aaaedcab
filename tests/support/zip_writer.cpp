/*
 * Writes a zip archive through minizip, one deflated member for each entry in the order given.
 * After the first failure the remaining steps are skipped and the result is false.
 */
#include "tests/support/zip_writer.h"

#include <minizip/zip.h>

bool WriteMinizipArchive(const std::string& path, const std::vector<MinizipEntry>& entries) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive == nullptr) return false;
  bool ok = true;
  for (const MinizipEntry& entry : entries) {
    zip_fileinfo info{};
    // Stored unshifted, so the caller places a Unix mode in the upper 16 bits: 0644 is passed as
    // 0x01A40000.
    info.external_fa = entry.externalAttributes;
    // Version made by Unix (3), so the upper half holds a Unix mode.
    ok = ok && zipOpenNewFileInZip4_64(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                       DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0,
                                       0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(archive, entry.bytes.data(),
                                   static_cast<unsigned>(entry.bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(archive) == ZIP_OK;
  }
  // zipClose stands first so that it runs even after a failure.
  return zipClose(archive, nullptr) == ZIP_OK && ok;
}
