// Finding a candidate game folder: from the registry value the game's
// installer writes, or from a Wow.exe the user picks. Whether a candidate is
// the game's is the refresh cycle's test (core/refresh.h).
#pragma once

// commdlg.h builds on the types of windows.h.
// clang-format off
#include <windows.h>
#include <commdlg.h>
// clang-format on

#include <optional>
#include <string>

namespace core {

// The key below HKEY_LOCAL_MACHINE that holds "InstallPath" on 64-bit
// Windows or on 32-bit Windows. The game's installer is 32-bit, so on 64-bit
// Windows its entry sits in the 32-bit view, Wow6432Node.
const char* WowInstallKeyPath(bool windows64);

// True when this 32-bit process runs on 64-bit Windows.
bool IsWow64();

// True on 64-bit Windows, for this program's 32-bit and 64-bit builds alike.
bool RunsOn64BitWindows();

// The "InstallPath" value exactly as stored, up to its first NUL; the empty
// text when the key or value is missing or needs more than 1024 bytes.
std::string GetWowInstallPath();

// The open-file dialog's record for picking Wow.exe; fileBuffer holds
// MAX_PATH zero bytes and receives the chosen path.
OPENFILENAMEA GameExecutableDialog(HWND owner, char* fileBuffer);

// The candidate folder for a chosen file: its folder and one backslash.
std::optional<std::string> CandidateFromChosenFile(const char* chosenPath);

// Runs the dialog, modal to owner. The candidate folder, or nothing when the
// user cancelled.
std::optional<std::string> ChooseGameDirectory(HWND owner);

}  // namespace core
