// Start-up and shutdown of the updater.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "common/diagnostic_log.h"
#include "common/files.h"
#include "shell/main_frame.h"
#include "shell/background_work.h"
#include "shell/manifest_fetch.h"
#include "shell/self_test_win.h"
#include "shell/startup_phases.h"
#include "shell/update_worker.h"
#include "shell/write_resource.h"
#include "toolkit/window_impl_base.h"
#include "update/self/self_update_win.h"
#include "update/self/self_updater_win.h"
#include "update/transfer/manifest_fetch.h"

namespace {

constexpr char kSkinArchiveName[] = "WaypostSkin.zip";
constexpr int kSkinArchiveResource = 111;
constexpr char kSkinArchiveType[] = "ZIPFILE";
constexpr DWORD kShortestTempFolder = 4;
// A closing window gives a running update this long to stop cleanly.
constexpr DWORD kUpdateStopTimeoutMs = 5000;
// And a fetch or self-test of a new copy of the program this long.
constexpr DWORD kSelfUpdateStopTimeoutMs = 3000;
// The build setting LODESTAR_UPDATER_VERSION, which the version resource holds.
constexpr char kUpdaterVersion[] = LODESTAR_UPDATER_VERSION;
const std::string kUpdaterIdentity =
    std::string("LodestarUpdater ") + kUpdaterVersion + " " + update::kUpdaterMachine;

std::string SkinFolder() {
  char tempPath[1024] = {};
  const DWORD length = ::GetTempPathA(sizeof tempPath, tempPath);
  if (length < kShortestTempFolder || length >= sizeof tempPath) {
    return CPaintManagerUI::GetInstancePath();
  }
  return std::string(tempPath, length);
}

// COM for the thread, from a successful start to the end of the scope.
class ComApartment {
 public:
  ComApartment() : started_(SUCCEEDED(::CoInitialize(nullptr))) {}
  ~ComApartment() {
    if (started_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  shell::MarkStartupPhase(shell::StartupPhase::kProcessStarted);
  // A new copy that a running one started: to test itself, or to finish a swap.
  if (const auto version = update::EnvironmentValue(update::kSelfTestVariable)) {
    return shell::RunSelfTest(
        {instance, kSkinArchiveResource, kSkinArchiveType, SkinFolder(), kUpdaterVersion},
        *version);
  }
  if (const auto oldProcess = update::EnvironmentValue(update::kFinishSwapVariable)) {
    common::StartDiagnosticLog(SkinFolder());
    common::LogEvent("start", kUpdaterIdentity, "finishing a swap");
    return update::FinishSwap(*oldProcess);
  }
  const std::string skinFolder = SkinFolder();
  const std::string zipPath = skinFolder + kSkinArchiveName;
  if (common::FileExists(zipPath)) common::ForceDeleteFile(zipPath);
  const shell::ResourceWrite skin =
      shell::WriteResourceToFile(instance, kSkinArchiveResource, kSkinArchiveType, zipPath, false);
  // A skin that cannot be written (a full disk, a temporary folder that is
  // gone) is one the window cannot load, and the player is told so.
  if (skin == shell::ResourceWrite::kFailed) FailSkinLoad();
  // The single-instance check: a running instance holds the archive open and
  // lets others only read it (toolkit/skin_archive_win.cpp), so it can be
  // neither deleted nor written here; this one then leaves it alone.
  if (skin != shell::ResourceWrite::kWritten) return 0;
  shell::MarkStartupPhase(shell::StartupPhase::kSkinWritten);

  common::StartDiagnosticLog(skinFolder);
  common::LogEvent("start", kUpdaterIdentity);
  CPaintManagerUI::SetInstance(instance);
  CPaintManagerUI::SetResourcePath(skinFolder.c_str());
  CPaintManagerUI::SetResourceZip(kSkinArchiveName);
  shell::MarkStartupPhase(shell::StartupPhase::kArchiveOpened);

  const ComApartment com;
  if (!com.started()) return 0;

  shell::UpdateWorker worker;
  update::SelfUpdater selfUpdater(kUpdaterVersion, update::RunningProgramPath());
  auto* frame = new shell::UIMainFrame(
      worker, &update::FetchManifest,
      [&selfUpdater](const update::Manifest& manifest) { selfUpdater.Consider(manifest); });
  shell::SetMainFrame(frame);
  if (frame->Create(nullptr, shell::kMainWindowTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                    WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT) == nullptr) {
    // Without a native window there is nothing to run; a window that was
    // half made has deleted its object already.
    if (shell::MainFrame() == frame) {
      shell::SetMainFrame(nullptr);
      delete frame;
    }
    return 0;
  }
  shell::MarkStartupPhase(shell::StartupPhase::kLayoutBuilt);
  frame->CenterWindow();
  frame->ShowWindow(true);
  frame->m_PaintManager.DecodeFrameImages();
  shell::MarkStartupPhase(shell::StartupPhase::kImagesDecoded);
  // The skin is on screen before the start-up refresh reads the game folder.
  frame->m_PaintManager.PresentPendingFrame();
  shell::MarkStartupPhase(shell::StartupPhase::kFirstFrame);
  selfUpdater.WindowShown();
  frame->LoadWowPath();

  CPaintManagerUI::MessageLoop();

  worker.CancelAndWait(kUpdateStopTimeoutMs);
  // After the game has started, if it was, and with the window gone: the
  // player never sees the program start again.
  selfUpdater.FinishAtClose(kSelfUpdateStopTimeoutMs);
  // Nothing waits for a manifest fetch on a silent server or a recovery (its
  // journal makes ending it safe at any point), nor for an update
  // that did not stop in time (its install journal makes ending it safe at
  // any point), and the runtime's exit code must not run beside either: the
  // process ends here.
  if (shell::IsBackgroundWorkRunning() || worker.IsRunning() || selfUpdater.IsRunning()) {
    ::ExitProcess(0);
  }
  return 0;
}
