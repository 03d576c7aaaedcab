#include "update/install/zip_file_io.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/unique_handle.h"

namespace update {

namespace {

// Large enough to hold a stretch of the central directory, or a small entry's
// local header with its data, in one read.
constexpr std::size_t kBufferSize = 64 * 1024;

class BufferedFile {
 public:
  BufferedFile(UniqueFileHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  unsigned long Read(void* target, unsigned long size) {
    char* out = static_cast<char*>(target);
    unsigned long copied = 0;
    while (copied < size && position_ < size_) {
      if (!Holds(position_) && !Fill()) {
        failed_ = true;
        break;
      }
      const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
      const std::size_t piece = std::min<std::size_t>(size - copied, bufferLength_ - offset);
      std::memcpy(out + copied, buffer_ + offset, piece);
      copied += static_cast<unsigned long>(piece);
      position_ += piece;
    }
    return copied;
  }

  std::uint64_t Tell() const { return position_; }

  long Seek(std::uint64_t offset, int origin) {
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        position_ = offset;
        return 0;
      case ZLIB_FILEFUNC_SEEK_CUR:
        position_ += offset;
        return 0;
      case ZLIB_FILEFUNC_SEEK_END:
        position_ = size_ + offset;
        return 0;
      default:
        return -1;
    }
  }

  bool failed() const { return failed_; }

 private:
  bool Holds(std::uint64_t position) const {
    return position >= bufferStart_ && position - bufferStart_ < bufferLength_;
  }

  // One read at the position, which the file's own pointer does not need to
  // be moved to first.
  bool Fill() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position_);
    at.OffsetHigh = static_cast<DWORD>(position_ >> 32);
    DWORD read = 0;
    if (!::ReadFile(file_.get(), buffer_, sizeof buffer_, &read, &at) || read == 0) {
      bufferLength_ = 0;
      return false;
    }
    bufferStart_ = position_;
    bufferLength_ = read;
    return true;
  }

  UniqueFileHandle file_;
  std::uint64_t size_;
  char buffer_[kBufferSize];
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};

BufferedFile* Of(voidpf stream) { return static_cast<BufferedFile*>(stream); }

voidpf ZCALLBACK Open(voidpf, const void* name, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  UniqueFileHandle file(::CreateFileA(static_cast<const char*>(name), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size)) return nullptr;
  // minizip is C: nothing may throw through it.
  return new (std::nothrow)
      BufferedFile(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
  return Of(stream)->Read(buffer, size);
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return Of(stream)->Tell(); }

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return Of(stream)->Seek(offset, origin);
}

int ZCALLBACK Close(voidpf, voidpf stream) {
  delete Of(stream);
  return 0;
}

int ZCALLBACK Failed(voidpf, voidpf stream) { return Of(stream)->failed() ? 1 : 0; }

}  // namespace

zlib_filefunc64_def BufferedZipFileFunctions() {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = Open;
  functions.zread_file = Read;
  functions.zwrite_file = Write;
  functions.ztell64_file = Tell;
  functions.zseek64_file = Seek;
  functions.zclose_file = Close;
  functions.zerror_file = Failed;
  return functions;
}

}  // namespace update
