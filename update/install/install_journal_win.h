// The journal file of one AddOns folder on disk.
#pragma once

#include <string>

#include "update/install/install_journal.h"
#include "common/unique_handle.h"

namespace update {

// The journal file of one AddOns folder, held open without sharing while a
// run or a recovery works there, so that no other one can start meanwhile.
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
  // Deletes the file, unless the last record written or read was swapping:
  // then it stays for the next start.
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
  // Replaces the file's record and flushes it to disk.
  bool Write(const JournalRecord& record);
  // Lets go of the file as the end of the journal's life does: deleted,
  // unless the last record was swapping.
  void Close();
  // Lets go of a journal that no run of ours left (opened, or not
  // understood), its text kept as it is under kRejectedJournalFileName (an
  // older one there is replaced), so that nothing acts on it again. False
  // when it stays where it was.
  bool SetAside();

 private:
  // Keeps the opened file once its journal has been read and understood.
  OpenResult Read(UniqueFileHandle file, const std::string& path);
  void LogWriteFailure() const;

  std::string folder_;
  UniqueFileHandle file_;
  JournalRecord record_;
  bool keep_ = false;
};

}  // namespace update
