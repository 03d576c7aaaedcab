#include "update/install/install_journal_win.h"

#include <windows.h>

namespace update {

namespace {

// A journal is a few lines per file of a package; anything far larger is no
// journal of ours.
constexpr DWORD kLargestJournal = 16 * 1024 * 1024;

std::optional<std::string> ReadWhole(HANDLE file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart > kLargestJournal) return std::nullopt;
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() &&
      (!::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
       read != text.size())) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

InstallJournal::~InstallJournal() { Close(); }

void InstallJournal::Close() {
  if (file_ && !keep_) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose);
  }
  file_.reset();
}

bool InstallJournal::SetAside() {
  if (!file_) return false;
  file_.reset();
  return ::MoveFileExA((folder_ + kJournalFileName).c_str(),
                       (folder_ + kRejectedJournalFileName).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

InstallJournal::OpenResult InstallJournal::Open(const std::string& addonsFolder,
                                                bool createIfMissing) {
  UniqueFileHandle file(::CreateFileA(
      (addonsFolder + kJournalFileName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
      createIfMissing ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? OpenResult::kBusy
                                                                             : OpenResult::kFailed;
  }
  // A journal that cannot be read or understood is kept as it is: what it
  // guards cannot be known, and nothing is touched.
  const auto text = ReadWhole(file.get());
  if (!text) return OpenResult::kFailed;
  const auto record = ParseJournal(*text);
  if (!record) return OpenResult::kFailed;
  record_ = *record;
  keep_ = record_.swapping;
  folder_ = addonsFolder;
  file_ = std::move(file);
  return OpenResult::kOpened;
}

bool InstallJournal::Write(const JournalRecord& record) {
  if (!file_) return false;
  const std::string text = FormatJournal(record);
  // Emptied first, so that a write cut short leaves a prefix of the new
  // record, which never ends with the whole "swap" line unless it is one.
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file_.get())) {
    return false;
  }
  DWORD written = 0;
  const bool complete =
      ::WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && ::FlushFileBuffers(file_.get());
  // A record that may not be on disk whole still holds the file back as long
  // as it says swapping.
  keep_ = record.swapping || (keep_ && !complete);
  record_ = record;
  return complete;
}

}  // namespace update
