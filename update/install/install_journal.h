// The journal of an install: what a run is doing in the AddOns folder, kept
// on disk so that a run ended by force (killed, crashed, power lost) can be
// finished off by the next start: the old files put back whole and the
// package and working folders removed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/install/folders.h"

namespace update {

inline constexpr char kJournalFileName[] = "Lodestar.journal";
inline constexpr char kRejectedJournalFileName[] = "Lodestar.journal.rejected";

// A file of the package as its central directory declares it.
struct InstalledFile {
  std::string path;  // relative to the AddOns folder
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const InstalledFile& other) const {
    return path == other.path && size == other.size && crc == other.crc;
  }
};

struct JournalRecord {
  // The package file in the AddOns folder, by name alone; empty for none.
  std::string package;
  // Journals of earlier versions swapped file by file: the folders below the
  // AddOns folder that such a swap created, outermost first, and the files it
  // replaced or added, in order. Only read, to put such a swap back.
  std::vector<std::string> folders;
  std::vector<std::string> files;
  // Set from just before the first entry moves until every entry is either in
  // place or back where it was: a journal left in this state means that the
  // addon may be half swapped.
  bool swapping = false;
  // The folder swap of this version; initialised here, so that a record
  // written out by its first members alone is whole.
  // Top-level folders of the package that were not installed: each moves in
  // from the staging folder whole.
  std::vector<std::string> addedFolders = {};
  // Top-level folders of the package that replace installed ones whole: the
  // installed folder moves into the backup folder, the staged one in.
  std::vector<std::string> replacedFolders = {};
  // Entries (files or whole folders) of the replaced folders that the package
  // lacks: they move from the installed folder into the staged one before the
  // swap, so that they stay installed.
  std::vector<std::string> keptEntries = {};
  // What the swap's own folders are, by top-level folder name, so that a
  // folder put in their place by someone else is never taken for one: each
  // package folder's staged copy, and each installed folder it replaces.
  // Journals of earlier versions have none; their folders are known by name.
  std::map<std::string, PathIdentity> newFolderIds = {};
  std::map<std::string, PathIdentity> oldFolderIds = {};
  // The files the swap brings, and the moment by which they were all
  // written (as TimeNow counts; 0 for unknown): the next start checks them
  // before the replaced copy goes.
  std::vector<InstalledFile> installedFiles = {};
  std::uint64_t stagedAt = 0;
  // Set once every move of the swap is done: the new files are in place, the
  // replaced copy kept until the next start has checked them. A file the
  // system had not yet written out when the power went reads back empty or
  // short; then the replaced copy is put back.
  bool installed = false;
};

// The journal's text: a header line, a "package" line, "add-folder",
// "replace-folder" and "keep" lines, "new-id" and "old-id" lines, a
// "staged-at" line and "installed-file" lines, then a line "swap" while
// swapping, followed by a line "installed" once the swap is done. The text of
// the installed record is that of the swapping one with its last line added,
// so that it is written by appending that line alone. Journals of earlier
// versions have another header and "folder" and "file" lines, or lack the
// lines after "keep"; all are read. An earlier version reads this text
// without the lines it does not know (so it knows folders by name alone) and
// an installed record as a finished run.
std::string FormatJournal(const JournalRecord& record);
// The record a journal's text holds. Its last whole line tells how far the
// run came, so that a write cut short never says more than was done: a
// rewritten text cut off is neither swapping nor installed, and an appended
// one cut off reads as the record it was appended to. Names that could reach
// outside the AddOns folder are left out; nothing when the header is not one
// of ours or a whole line is of no kind we write (line ends of "\r\n" among
// them: our journals never have them). A text cut off within its header is an
// empty record.
std::optional<JournalRecord> ParseJournal(const std::string& text);

// True when the text's first line is the header of a later journal format
// than ours: a newer updater's journal, which ours must leave as it is.
bool IsNewerJournalFormat(const std::string& text);

// Whether the last whole line of a journal's text, or of its end, says the
// install it guards is done and awaits its check.
bool EndSaysInstalled(const std::string& end);

}  // namespace update
