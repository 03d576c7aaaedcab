/*
 * Finds a candidate game folder in two ways: from the install path in the registry, or from an
 * executable the player picks in a file dialog. The registry path depends on whether Windows is
 * 64-bit, which is worked out from the pointer size and IsWow64Process. Neither way checks here
 * that the folder holds the game; an empty text or nullopt means no candidate.
 */
#include "core/game_directory_win.h"

#include <cstring>

#include "common/delay_load_win.h"
#include "common/paths.h"
#include "common/unique_handle.h"
#include "core/game_files.h"
#include "core/texts.h"

namespace core {

namespace {

constexpr char kPlainKeyPath[] = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft";
constexpr char kWow64KeyPath[] = "SOFTWARE\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";
constexpr char kInstallPathValue[] = "InstallPath";
constexpr DWORD kValueBufferBytes = 1024;

// One filter pair, display text and pattern, and the empty text that ends the
// list.
const std::string& GameExecutableFilter() {
  // Static, because the dialog record keeps only a pointer into it. The nulls are appended as
  // single characters, since a literal would end at its first null.
  static const std::string filter =
      std::string(kGameExecutable) + '\0' + kGameExecutable + '\0' + '\0';
  return filter;
}

}  // namespace

const char* WowInstallKeyPath(bool windows64) { return windows64 ? kWow64KeyPath : kPlainKeyPath; }

bool IsWow64() {
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Looked up at run time, so that a Windows without this function gives false instead of failing
  // to load the program.
  const FARPROC found = ::GetProcAddress(::GetModuleHandleA("kernel32"), "IsWow64Process");
  if (found == nullptr) return false;
  const auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(found));
  // Stays FALSE when the call fails, which then counts as not running under WOW64.
  BOOL wow64 = FALSE;
  isWow64Process(::GetCurrentProcess(), &wow64);
  return wow64 != FALSE;
}

// A 64-bit process runs only on 64-bit Windows, so just a 32-bit one has to ask.
bool RunsOn64BitWindows() { return sizeof(void*) == 8 || IsWow64(); }

std::string GetWowInstallPath() {
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, WowInstallKeyPath(RunsOn64BitWindows()), 0, KEY_READ,
                      &opened) != ERROR_SUCCESS) {
    return {};
  }
  const UniqueRegistryKey key(opened);
  char buffer[kValueBufferBytes] = {};
  DWORD size = kValueBufferBytes;
  // A value longer than the 1024-byte buffer makes the query fail, which gives an empty path
  // rather than a cut one.
  if (::RegQueryValueExA(key.get(), kInstallPathValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
    return {};
  }
  // Registry text need not end with a null, so the search for one stops at the size the query
  // returned.
  return std::string(buffer, strnlen(buffer, size));
}

// fileBuffer must hold MAX_PATH bytes, outlive the dialog and start as null-terminated text: the
// dialog reads it as the initial file name.
OPENFILENAMEA GameExecutableDialog(HWND owner, char* fileBuffer) {
  OPENFILENAMEA record = {};
  record.lStructSize = sizeof record;
  record.hwndOwner = owner;
  record.lpstrFilter = GameExecutableFilter().c_str();
  record.nFilterIndex = 0;
  record.lpstrFile = fileBuffer;
  record.nMaxFile = MAX_PATH;
  record.lpstrTitle = kChooseGameExecutableTitle;
  record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  return record;
}

std::optional<std::string> CandidateFromChosenFile(const char* chosenPath) {
  std::optional<std::string> folder = common::GetParentFolder(chosenPath);
  if (!folder) return std::nullopt;
  // GetParentFolder drops the separator, so it is put back: "C:\Games\a.exe" gives "C:\Games\",
  // and "C:\a.exe" gives "C:\" rather than "C:".
  return *folder + '\\';
}

std::optional<std::string> ChooseGameDirectory(HWND owner) {
  char chosen[MAX_PATH] = {};
  OPENFILENAMEA record = GameExecutableDialog(owner, chosen);
  // Binding comes first, so a missing comdlg32 ends like a cancelled dialog, with no folder.
  if (!delay_load::Bind(comdlg32_imports) || !::GetOpenFileNameA(&record)) return std::nullopt;
  return CandidateFromChosenFile(chosen);
}

}  // namespace core
