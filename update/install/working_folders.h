// The working folders of an install inside the AddOns folder, and the moves
// of its swap between them, each of which can be done again from wherever a
// run ended.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "update/install/folders.h"
#include "update/install/install_journal.h"

namespace update {

// The folders, inside the AddOns folder, where the new files wait and where
// the replaced ones are kept until the install has finished.
inline constexpr char kStagingFolderName[] = "Lodestar.staging";
inline constexpr char kBackupFolderName[] = "Lodestar.replaced";

// The folder part of a path relative to the AddOns folder; empty at its top.
std::string ParentOf(const std::string& relative);

// Our own working folders must never be the target of a package's file.
bool LandsInWorkingFolder(const std::string& relative);

// Swapping and putting back work in moves that can each be done again from
// wherever a run ended. A top-level folder of the package moves in whole from
// the staging folder; an installed one it replaces moves into the backup
// folder whole, after the entries the package lacks moved from it into the
// staged folder. Each of these only moves between its few places, and which
// place holds it tells how far the swap came.
class WorkingFolders {
 public:
  explicit WorkingFolders(const std::string& addonsFolder);

  const std::string& staging() const { return staging_; }

  // Why the folders cannot be ours to work in: a link stands in the place of
  // one (which would take what moves there elsewhere); empty when they can.
  std::string LinkInPlace() const;

  // Why a journal's record cannot be what a run of ours left here; empty when
  // it can. Each entry of a swap is in one of its few places whatever the
  // moment, and the staging folder stays until the swap has ended. A folder
  // the journal identifies is known by its identity, so that one put in its
  // place by the player or another program is never taken for it.
  std::string WhyNotOurs(const JournalRecord& record) const;

  void Remove() const;

  // Moves the entries of the installed folder that the package lacks into
  // the staged folder, the installed folder into the backup folder, and the
  // staged one in.
  bool ReplaceFolder(const std::string& folder, const std::vector<std::string>& keptEntries);

  bool AddFolder(const std::string& folder) { return Move(staging_ + folder, addons_ + folder); }

  // Packages hold many files per folder; each folder is made once.
  bool EnsureFolder(const std::string& folder);

  // Puts back every move of a swap from any point of it, the last first;
  // false when an entry cannot go back.
  bool RollBack(const JournalRecord& record);

 private:
  // The package's copy of an added folder is in the staging folder or in
  // place, and nothing else stands in either.
  std::string WhyNotTheAddedFolder(const JournalRecord& record, const std::string& folder) const;
  // The same for a replaced folder, whose installed copy is in place or in
  // the backup folder.
  std::string WhyNotTheReplacedFolder(const JournalRecord& record, const std::string& folder) const;

  bool Move(const std::string& from, const std::string& to);

  bool PutBackAddedFolder(const std::string& folder);

  // The new folder goes back to the staging folder and the old one home, then
  // the entries it lent to the new one.
  bool PutBackReplacedFolder(const std::string& folder,
                             const std::vector<std::string>& keptEntries);

  // A journal of an earlier version lists the files it swapped one by one:
  // each new copy goes back to the staging folder, then its old one home.
  bool PutBackFile(const std::string& relative);

  bool RollBackFileByFile(const JournalRecord& record);

  std::string addons_;
  std::string staging_;
  std::string backup_;
  std::set<std::string> madeFolders_;
};

}  // namespace update
