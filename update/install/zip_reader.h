// Reads a ZIP archive from a file: its entries and their bytes.
#pragma once

#include <minizip/unzip.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/unique_unzip.h"
#include "update/install/entry_names.h"

namespace update {

// Far more than any addon holds, and few enough to list in a 32-bit process:
// a directory of more entries is not read.
inline constexpr int kMostZipEntries = 100000;
// What a listing holds of names, whatever the directory declares: an addon's
// few thousand names take well under 1 MiB.
inline constexpr std::uint64_t kMostZipNameBytes = 16 * 1024 * 1024;

struct ZipEntryInfo {
  std::string name;
  // Windows file attributes; kDirectoryAttribute is set from the MS-DOS
  // folder bit or from a Unix folder mode in the upper half.
  unsigned attributes = 0;
  // The uncompressed size the central directory declares; an entry extracts
  // only when exactly that many bytes come out (minizip stops a longer one
  // there) and they have the CRC-32 the directory declares.
  std::uint64_t size = 0;
  // The CRC-32 of the uncompressed bytes the central directory declares; an
  // entry extracts only when its bytes have it.
  std::uint32_t crc = 0;
};

class ZipReader {
 public:
  // Opens the archive; a missing file, one that is no ZIP archive, or one whose
  // central directory cannot be read to its last entry leaves it closed, with
  // no entries.
  explicit ZipReader(const std::string& path);
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  bool opened() const { return static_cast<bool>(archive_); }
  int entryCount() const { return static_cast<int>(entries_.size()); }
  // Entry index must be below entryCount().
  const ZipEntryInfo& entry(int index) const { return entries_[index].info; }

  // Writes entry index's uncompressed bytes to a new file at target (whose
  // folder must exist): 0 on success; otherwise non-zero and no file left,
  // also when the bytes are not the size and CRC-32 the directory declares.
  // A raised stop flag ends the extraction early as a failure.
  int Extract(int index, const std::string& target, const std::atomic<bool>* stop = nullptr);

  // Hands entry index's uncompressed bytes to sink piece by piece: 0 when
  // they are all there, the size and CRC-32 the directory declares; non-zero
  // when they are not, sink returns false or stop is raised.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  int Read(int index, const Sink& sink, const std::atomic<bool>* stop = nullptr);

 private:
  struct Entry {
    ZipEntryInfo info;
    unz64_file_pos position;
    bool encrypted;
  };

  // Lists every entry; false when the directory breaks off, holds another
  // number of entries than its end record counts, more than kMostZipEntries, or
  // names of more than kMostZipNameBytes in all.
  bool ReadEntries(std::uint64_t expectedCount);

  UniqueUnzipFile archive_;
  std::vector<Entry> entries_;
};

// The Windows attributes for an entry's external attributes as stored.
unsigned WindowsAttributesOf(std::uint32_t externalAttributes);

}  // namespace update
