// The journal of an install: what a run is doing in the AddOns folder, kept
// on disk so that a run ended by force (killed, crashed, power lost) can be
// finished off by the next start: the old files put back whole and the
// package and working folders removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace update {

inline constexpr char kJournalFileName[] = "Lodestar.journal";
inline constexpr char kRejectedJournalFileName[] = "Lodestar.journal.rejected";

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
};

// The journal's text: a header line, a "package" line, "add-folder",
// "replace-folder" and "keep" lines, and a last line "swap" while swapping.
// Journals of earlier versions have another header and "folder" and "file"
// lines; both are read.
std::string FormatJournal(const JournalRecord& record);
// The record a journal's text holds. Only a text that ends with the whole
// "swap" line is swapping, so a journal cut off while it was written never
// counts as one. Names that could reach outside the AddOns folder are left
// out; nothing when the header is not one of ours or a whole line is of no
// kind we write (line ends of "\r\n" among them: our journals never have
// them). A text cut off within its header is an empty record.
std::optional<JournalRecord> ParseJournal(const std::string& text);

// True when the text's first line is the header of a later journal format
// than ours: a newer updater's journal, which ours must leave as it is.
bool IsNewerJournalFormat(const std::string& text);

}  // namespace update
