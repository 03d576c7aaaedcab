#include "toolkit/skin_archive.h"

// iowin32.h needs zlib's declarations, which ioapi.h brings.
#include <minizip/ioapi.h>
#include <minizip/iowin32.h>

#include "common/ansi_text.h"

namespace toolkit {

bool SkinArchive::Open(const std::string& path) {
  m_members.clear();
  zlib_filefunc64_def io;
  // CreateFile-based reading shares the file for reading only, so nobody can
  // replace or delete the skin while it is in use. Start-up relies on this to
  // tell that another instance runs (shell/main_win.cpp).
  fill_win32_filefunc64A(&io);
  UniqueUnzipFile zip(unzOpen2_64(path.c_str(), &io));
  if (!zip) return false;
  for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK;
       status = unzGoToNextFile(zip.get())) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    // The name exactly as long as stored: minizip ends it with a NUL only
    // when the buffer has room to spare.
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), name.size(), nullptr, 0, nullptr,
                                0) != UNZ_OK)
      return false;
    unz64_file_pos position;
    if (unzGetFilePos64(zip.get(), &position) != UNZ_OK) return false;
    m_members.emplace(common::AnsiToLowerCase(name), position);
  }
  m_zip = std::move(zip);
  return true;
}

bool SkinArchive::Read(const std::string& name, std::string* bytes) {
  if (!m_zip) return false;
  auto member = m_members.find(common::AnsiToLowerCase(name));
  if (member == m_members.end()) return false;
  if (unzGoToFilePos64(m_zip.get(), &member->second) != UNZ_OK) return false;
  if (unzOpenCurrentFile(m_zip.get()) != UNZ_OK) return false;
  std::string content;
  char buffer[16384];
  int read = 0;
  while ((read = unzReadCurrentFile(m_zip.get(), buffer, sizeof(buffer))) > 0)
    content.append(buffer, read);
  // The CRC is checked when the member is closed after a full read.
  bool complete = unzCloseCurrentFile(m_zip.get()) == UNZ_OK && read == 0;
  if (!complete) return false;
  *bytes = std::move(content);
  return true;
}

}  // namespace toolkit
