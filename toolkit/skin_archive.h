// The skin's ZIP archive, held open for reading while others may only read it,
// and read from a copy in memory.
#pragma once

#include <minizip/unzip.h>

#include <map>
#include <memory>
#include <string>

#include "common/unique_handle.h"
#include "common/unique_unzip.h"

namespace toolkit {

class SkinArchive {
 public:
  // Opens the archive and indexes its members; false when it is no archive.
  bool Open(const std::string& path);
  bool IsOpen() const { return static_cast<bool>(m_zip); }
  // A member's whole content, found by name ignoring letter case.
  bool Read(const std::string& name, std::string* bytes);

 private:
  UniqueHandle<FileHandleTraits> m_file;
  // minizip reads from here; it stays where it is while the archive moves.
  std::unique_ptr<std::string> m_bytes;
  UniqueUnzipFile m_zip;
  std::map<std::string, unz64_file_pos> m_members;  // by lower-cased name
};

}  // namespace toolkit
