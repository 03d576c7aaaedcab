// Runs the swap of FOLDER\LodestarUpdater.exe with the new copy beside it, and
// is ended on the spot at one call of the swap, as a kill or a power cut ends
// a process: no destructor, no clean-up.
//   swap_child.exe FOLDER CALL WHEN
// CALL is CreateHardLinkA or CreateProcessA, calls of the old process's
// steps, or MoveFileExA, the new copy's rename (run here in its place); WHEN
// is "before" or "after" the call. CALL "none" runs the old process's steps
// to their end. Exit code kKilled when ended at the call, 0 when the steps
// ran to their end, 1 when a step failed.
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/support/import_hook_win.h"
#include "update/self/self_update_win.h"

namespace {

constexpr UINT kKilled = 0x4B;

const char* g_call = "";
bool g_before = true;

void KillAt(const char* call, bool before) {
  if (std::strcmp(g_call, call) == 0 && g_before == before) {
    ::TerminateProcess(::GetCurrentProcess(), kKilled);
  }
}

ImportHook<decltype(::CreateHardLinkA)>* g_link;
ImportHook<decltype(::CreateProcessA)>* g_start;
ImportHook<decltype(::MoveFileExA)>* g_move;

BOOL WINAPI Link(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security) {
  KillAt("CreateHardLinkA", true);
  const BOOL linked = g_link->original()(link, existing, security);
  KillAt("CreateHardLinkA", false);
  return linked;
}

BOOL WINAPI Start(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES process,
                  LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                  LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION started) {
  KillAt("CreateProcessA", true);
  const BOOL ok = g_start->original()(application, commandLine, process, thread, inherit, flags,
                                      environment, folder, startup, started);
  KillAt("CreateProcessA", false);
  return ok;
}

BOOL WINAPI Move(LPCSTR from, LPCSTR to, DWORD flags) {
  KillAt("MoveFileExA", true);
  const BOOL moved = g_move->original()(from, to, flags);
  KillAt("MoveFileExA", false);
  return moved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_call = argv[2];
  g_before = std::strcmp(argv[3], "before") == 0;
  ImportHook<decltype(::CreateHardLinkA)> link("kernel32.dll", "CreateHardLinkA", &Link);
  ImportHook<decltype(::CreateProcessA)> start("kernel32.dll", "CreateProcessA", &Start);
  ImportHook<decltype(::MoveFileExA)> move("kernel32.dll", "MoveFileExA", &Move);
  if (!link.installed() || !start.installed() || !move.installed()) return 3;
  g_link = &link;
  g_start = &start;
  g_move = &move;
  const update::SelfUpdatePaths paths =
      update::PathsBeside(std::string(argv[1]) + "\\LodestarUpdater.exe");
  if (std::strcmp(g_call, "MoveFileExA") == 0) {
    return update::RunSwapStep(update::SwapStep::kReplace, paths, 0) ? 0 : 1;
  }
  return update::StartSwap(paths) ? 0 : 1;
}
