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
  UniqueFileHandle file(::CreateFileA((addonsFolder + kJournalFileName).c_str(),
                                      GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                      nullptr, createIfMissing ? OPEN_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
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
  keep_ = record_.swapping || record_.installed;
  text_ = *text;
  folder_ = addonsFolder;
  file_ = std::move(file);
  return OpenResult::kOpened;
}

bool InstallJournal::Write(const JournalRecord& record) {
  if (!file_) return false;
  const std::string text = FormatJournal(record);
  const bool appending =
      !text_.empty() && text.size() > text_.size() && text.compare(0, text_.size(), text_) == 0;
  // Otherwise emptied first, so that a write cut short leaves a prefix of
  // the new record, whose last whole line is never "swap" unless it is one.
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file_.get(), start, nullptr, appending ? FILE_END : FILE_BEGIN) ||
      (!appending && !::SetEndOfFile(file_.get()))) {
    text_.clear();
    return false;
  }
  const std::string added = appending ? text.substr(text_.size()) : text;
  DWORD written = 0;
  const bool complete =
      ::WriteFile(file_.get(), added.data(), static_cast<DWORD>(added.size()), &written, nullptr) &&
      written == added.size() && ::FlushFileBuffers(file_.get());
  text_ = complete ? text : std::string();
  // A record that may not be on disk whole still holds the file back as long
  // as it says swapping or installed.
  keep_ = record.swapping || record.installed || (keep_ && !complete);
  record_ = record;
  return complete;
}

bool InstallJournal::SaysInstalled(const std::string& addonsFolder) {
  const UniqueFileHandle file(::CreateFileA((addonsFolder + kJournalFileName).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size)) return false;
  // The last two lines, and a line cut off after them.
  constexpr LONGLONG kEnd = 64;
  LARGE_INTEGER from;
  from.QuadPart = size.QuadPart > kEnd ? size.QuadPart - kEnd : 0;
  std::string end(static_cast<std::size_t>(size.QuadPart - from.QuadPart), '\0');
  DWORD read = 0;
  if (!::SetFilePointerEx(file.get(), from, nullptr, FILE_BEGIN) ||
      !::ReadFile(file.get(), end.data(), static_cast<DWORD>(end.size()), &read, nullptr)) {
    return false;
  }
  end.resize(read);
  return EndSaysInstalled(end);
}

}  // namespace update
