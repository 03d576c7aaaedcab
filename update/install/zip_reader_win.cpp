// Extraction writes through the platform's own file calls: for a package of
// many small files they cost Wine fewer server calls per file than the C
// runtime's.
#include <windows.h>

#include "common/files.h"
#include "common/unique_handle.h"
#include "update/install/zip_reader.h"

namespace update {

namespace {

constexpr int kFailed = -1;

}  // namespace

int ZipReader::Extract(int index, const std::string& target, const std::atomic<bool>* stop) {
  if (!archive_ || index < 0 || index >= entryCount() || entries_[index].encrypted) return kFailed;
  int result = kFailed;
  {
    const UniqueFileHandle out = common::CreateEmptyFile(target);
    if (!out) return kFailed;
    result = Read(
        index,
        [&out](const char* data, std::size_t size) {
          DWORD written = 0;
          return ::WriteFile(out.get(), data, static_cast<DWORD>(size), &written, nullptr) &&
                 written == static_cast<DWORD>(size);
        },
        stop);
  }
  if (result != 0) ::DeleteFileA(target.c_str());
  return result;
}

}  // namespace update
