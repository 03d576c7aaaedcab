#include "game_directory_win.h"

#include <cstring>

#include "paths.h"
#include "refresh.h"
#include "texts.h"
#include "unique_handle.h"

namespace {

constexpr char kPlainKeyPath[] = "SOFTWARE\\Blizzard Entertainment\\World of Warcraft";
constexpr char kWow64KeyPath[] = "SOFTWARE\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";
constexpr char kInstallPathValue[] = "InstallPath";
constexpr DWORD kValueBufferBytes = 1024;
// One filter pair; the literal's own NUL ends the list.
constexpr char kGameExecutableFilter[] = "Wow.exe\0Wow.exe\0";

// True when the text's last character is a backslash. In code page 936 the
// second byte of a Chinese character may have the backslash's value, so the
// text is walked character by character.
bool EndsWithBackslash(const std::string& text) {
  bool lastIsBackslash = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    lastIsBackslash = text[i] == '\\';
    if (::IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) ++i;
  }
  return lastIsBackslash;
}

}  // namespace

const char* WowInstallKeyPath(bool windows64) { return windows64 ? kWow64KeyPath : kPlainKeyPath; }

bool IsWow64() {
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  const FARPROC found = ::GetProcAddress(::GetModuleHandleA("kernel32"), "IsWow64Process");
  if (found == nullptr) return false;
  const auto isWow64Process =
      reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(found));
  BOOL wow64 = FALSE;
  isWow64Process(::GetCurrentProcess(), &wow64);
  return wow64 != FALSE;
}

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
  if (::RegQueryValueExA(key.get(), kInstallPathValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
    return {};
  }
  return std::string(buffer, strnlen(buffer, size));
}

std::string NormalizeGameDirectory(std::string folder) {
  if (!folder.empty() && !EndsWithBackslash(folder)) folder += '\\';
  return folder;
}

void LoadWowPath(LauncherState& state, LauncherView& view,
                 const std::function<Json::Value()>& fetchManifest) {
  const std::string installPath = GetWowInstallPath();
  if (installPath.empty()) return;
  RefreshState(state, view, NormalizeGameDirectory(installPath), fetchManifest);
}

OPENFILENAMEA GameExecutableDialog(HWND owner, char* fileBuffer) {
  OPENFILENAMEA record = {};
  record.lStructSize = sizeof record;
  record.hwndOwner = owner;
  record.lpstrFilter = kGameExecutableFilter;
  record.nFilterIndex = 0;
  record.lpstrFile = fileBuffer;
  record.nMaxFile = MAX_PATH;
  record.lpstrTitle = kChooseGameExecutableTitle;
  record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  return record;
}

std::optional<std::string> CandidateFromChosenFile(const char* chosenPath) {
  std::optional<std::string> folder = GetParentFolder(chosenPath);
  if (!folder) return std::nullopt;
  return *folder + '\\';
}

std::optional<std::string> ChooseGameDirectory(HWND owner) {
  char chosen[MAX_PATH] = {};
  OPENFILENAMEA record = GameExecutableDialog(owner, chosen);
  if (!::GetOpenFileNameA(&record)) return std::nullopt;
  return CandidateFromChosenFile(chosen);
}

void ChooseGamePath(HWND owner, LauncherState& state, LauncherView& view,
                    const std::function<Json::Value()>& fetchManifest) {
  const std::optional<std::string> candidate = ChooseGameDirectory(owner);
  if (!candidate) return;
  view.SetProgress(0, 100);
  RefreshState(state, view, *candidate, fetchManifest);
}
