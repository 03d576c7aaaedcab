#include "update/install/install_journal_win.h"

#include <windows.h>

#include <optional>
#include <string>

#include "common/diagnostic_log.h"

namespace update {

namespace {

// A journal is a few lines per file of a package; anything far larger is no
// journal of ours.
constexpr DWORD kLargestJournal = 16 * 1024 * 1024;
// Of a file too large to be ours, enough to tell a newer updater's header.
constexpr DWORD kLongestHeader = 256;

// Others may read it (the window's thread tells an install that awaits its
// check from the journal's end) but never write or delete it.
HANDLE OpenJournalFile(const std::string& path, bool createIfMissing) {
  return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                       nullptr, createIfMissing ? OPEN_ALWAYS : OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct JournalText {
  std::string text;
  bool whole;
};

std::optional<JournalText> ReadJournalText(HANDLE file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size)) return std::nullopt;
  const bool whole = size.QuadPart <= kLargestJournal;
  std::string text(whole ? static_cast<std::size_t>(size.QuadPart) : kLongestHeader, '\0');
  DWORD read = 0;
  if (!text.empty() &&
      (!::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
       read != text.size())) {
    return std::nullopt;
  }
  return JournalText{std::move(text), whole};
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
  if (folder_.empty()) return false;
  file_.reset();
  return ::MoveFileExA((folder_ + kJournalFileName).c_str(),
                       (folder_ + kRejectedJournalFileName).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

InstallJournal::OpenResult InstallJournal::Open(const std::string& addonsFolder,
                                                bool createIfMissing) {
  folder_ = addonsFolder;
  const std::string path = addonsFolder + kJournalFileName;
  // Our journals are never read-only: the attribute came with a copy of the
  // folder, and a journal that cannot be emptied or deleted would block
  // every run. One that is not ours to work with gets it back.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  const bool readOnly =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) ::SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  UniqueFileHandle file(OpenJournalFile(path, createIfMissing));
  const DWORD error = file ? ERROR_SUCCESS : ::GetLastError();
  OpenResult result;
  if (file) {
    result = Read(std::move(file), path);
  } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    common::LogEvent("journal", path, "held by another run");
    result = OpenResult::kBusy;
  } else {
    common::LogEvent("journal", path, "cannot be opened: " + common::Win32ErrorText(error));
    result = OpenResult::kFailed;
  }
  if (readOnly && result != OpenResult::kOpened) ::SetFileAttributesA(path.c_str(), attributes);
  return result;
}

InstallJournal::OpenResult InstallJournal::Read(UniqueFileHandle file, const std::string& path) {
  const auto read = ReadJournalText(file.get());
  if (!read) {
    common::LogEvent("journal", path,
                     "cannot be read: " + common::Win32ErrorText(::GetLastError()));
    return OpenResult::kFailed;
  }
  // What a journal that is not understood guards cannot be known: nothing it
  // names is touched.
  if (IsNewerJournalFormat(read->text)) {
    common::LogEvent("journal", path, "written by a newer updater");
    return OpenResult::kNewerFormat;
  }
  const auto record = read->whole ? ParseJournal(read->text) : std::nullopt;
  if (!record) {
    common::LogEvent(
        "journal", path,
        read->whole ? "not a journal this updater writes"
                    : "larger than any journal (" + std::to_string(kLargestJournal) + " bytes)");
    return OpenResult::kNotUnderstood;
  }
  record_ = *record;
  keep_ = record_.swapping || record_.installed;
  text_ = read->text;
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
    LogWriteFailure();
    text_.clear();
    return false;
  }
  const std::string added = appending ? text.substr(text_.size()) : text;
  DWORD written = 0;
  const bool complete =
      ::WriteFile(file_.get(), added.data(), static_cast<DWORD>(added.size()), &written, nullptr) &&
      written == added.size() && ::FlushFileBuffers(file_.get());
  if (!complete) LogWriteFailure();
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

void InstallJournal::LogWriteFailure() const {
  common::LogEvent("journal", folder_ + kJournalFileName,
                   "cannot be written: " + common::Win32ErrorText(::GetLastError()));
}

}  // namespace update
