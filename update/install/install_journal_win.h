// The journal file of one AddOns folder on disk.
#pragma once

#include <string>

#include "update/install/install_journal.h"
#include "common/unique_handle.h"

namespace update {

// The journal file of one AddOns folder, held open while a run or a
// recovery works there, others kept to reading it, so that no other one can
// start meanwhile.
class InstallJournal {
 public:
  enum class OpenResult {
    kOpened,
    kBusy,           // another run holds it
    kNewerFormat,    // a newer updater's: left as it is
    kNotUnderstood,  // no journal a run of ours wrote: it can only be set aside
    kFailed,         // it cannot be opened or read
  };

  InstallJournal() = default;
  // Deletes the file, unless the last record written or read was swapping or
  // installed: then it stays for the next start.
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Opens the journal in addonsFolder (ending with "\"), creating it when
  // createIfMissing. A journal that is not opened is let go of as it is, and
  // the reason logged.
  OpenResult Open(const std::string& addonsFolder, bool createIfMissing);
  // The record last written, or found in the file when it was opened (empty
  // for a new file).
  const JournalRecord& record() const { return record_; }
  // Replaces the file's record and flushes it to disk. A record whose text
  // only adds lines to the one on disk is appended, so that a write cut
  // short leaves the record before it.
  bool Write(const JournalRecord& record);
  // Lets go of the file as the end of the journal's life does: deleted,
  // unless the last record was swapping or installed.
  void Close();
  // Lets go of a journal that no run of ours left (opened, or not
  // understood), its text kept as it is under kRejectedJournalFileName (an
  // older one there is replaced), so that nothing acts on it again. False
  // when it stays where it was.
  bool SetAside();

  // Whether the journal in addonsFolder says its install is done and awaits
  // its check: one short read of the file's end, whoever holds it.
  static bool SaysInstalled(const std::string& addonsFolder);

 private:
  // Keeps the opened file once its journal has been read and understood.
  OpenResult Read(UniqueFileHandle file, const std::string& path);
  void LogWriteFailure() const;

  std::string folder_;
  UniqueFileHandle file_;
  JournalRecord record_;
  // The text the file holds whole, as far as is known; empty for unknown.
  std::string text_;
  bool keep_ = false;
};

}  // namespace update
