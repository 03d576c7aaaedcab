// A small log for support, LodestarUpdater.log beside the skin archive in the
// temporary folder: one line per event (the step, the file or address it
// concerns, the Win32 or HTTP error). The player sees none of it.
#pragma once

#include <string>

namespace common {

inline constexpr char kDiagnosticLogName[] = "LodestarUpdater.log";
inline constexpr char kPreviousDiagnosticLogName[] = "LodestarUpdater.old.log";
// A log that has grown past this at start-up becomes the previous one; a run
// never writes past it.
inline constexpr unsigned long kDiagnosticLogLimit = 256 * 1024;

// Starts logging into folder (ending with "\"); before this, and after it is
// given an empty folder, events go nowhere.
void StartDiagnosticLog(const std::string& folder);

// Appends one line; safe from any thread.
void LogEvent(const std::string& step, const std::string& subject, const std::string& error = "");

// Error texts for a log line.
std::string Win32ErrorText(unsigned long code);
std::string HttpStatusText(unsigned status);

}  // namespace common
