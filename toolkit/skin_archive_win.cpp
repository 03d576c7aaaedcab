#include "toolkit/skin_archive.h"

#include <minizip/ioapi.h>

#include <algorithm>
#include <cstring>

#include "common/ansi_text.h"

namespace toolkit {

namespace {

// minizip reads the archive from memory: under Wine each of its many small
// reads and seeks through a file costs a call into the system.
struct MemoryReader {
  const std::string& bytes;
  ZPOS64_T at = 0;
};

voidpf OpenMemory(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new MemoryReader{*static_cast<const std::string*>(opaque)};
}

uLong ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* reader = static_cast<MemoryReader*>(stream);
  const ZPOS64_T left = reader->bytes.size() - reader->at;
  const uLong count = static_cast<uLong>(std::min<ZPOS64_T>(size, left));
  std::memcpy(buffer, reader->bytes.data() + reader->at, count);
  reader->at += count;
  return count;
}

uLong WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryReader*>(stream)->at; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* reader = static_cast<MemoryReader*>(stream);
  const ZPOS64_T size = reader->bytes.size();
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = reader->at;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = size;
      break;
    default:
      return -1;
  }
  if (offset > size - base) return -1;
  reader->at = base + offset;
  return 0;
}

int CloseMemory(voidpf, voidpf stream) {
  delete static_cast<MemoryReader*>(stream);
  return 0;
}

int MemoryError(voidpf, voidpf) { return 0; }

// The whole file, or nothing when it cannot be read whole.
bool ReadWhole(HANDLE file, std::string* bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > bytes->max_size())
    return false;
  bytes->resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes->size()) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes->size() - done, 1 << 20));
    if (!ReadFile(file, bytes->data() + done, wanted, &read, nullptr) || read == 0) return false;
    done += read;
  }
  return true;
}

}  // namespace

bool SkinArchive::Open(const std::string& path) {
  m_zip.reset();
  m_members.clear();
  // Kept open, shared for reading only, so nobody can replace or delete the
  // skin while it is in use. Start-up relies on this to tell that another
  // instance runs (shell/main_win.cpp).
  UniqueHandle<FileHandleTraits> file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                  nullptr));
  auto bytes = std::make_unique<std::string>();
  if (!file || !ReadWhole(file.get(), bytes.get())) return false;
  zlib_filefunc64_def io = {OpenMemory, ReadMemory,  WriteMemory, TellMemory,
                            SeekMemory, CloseMemory, MemoryError, bytes.get()};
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
  m_file = std::move(file);
  m_bytes = std::move(bytes);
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
