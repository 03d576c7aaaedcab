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

struct JournalRecord {
  // The package file in the AddOns folder, by name alone; empty for none.
  std::string package;
  // Folders below the AddOns folder that the swap creates, outermost first.
  std::vector<std::string> folders;
  // Files below the AddOns folder that the swap replaces or adds, in order.
  std::vector<std::string> files;
  // Set from just before the first file moves until every file is either in
  // place or back where it was: a journal left in this state means that the
  // files may be half swapped.
  bool swapping = false;
};

// The journal's text: a header line, "package", "folder" and "file" lines, and
// a last line "swap" while swapping.
std::string FormatJournal(const JournalRecord& record);
// The record a journal's text holds. Only a text that ends with the whole
// "swap" line is swapping, so a journal cut off while it was written never
// counts as one. Names that could reach outside the AddOns folder are left
// out; nothing when the header is wrong. A text cut off within its first line
// is an empty record.
std::optional<JournalRecord> ParseJournal(const std::string& text);

}  // namespace update
