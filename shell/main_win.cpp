// Start-up and shutdown of the updater.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "diagnostic_log.h"
#include "files.h"
#include "main_frame.h"
#include "manifest.h"
#include "update_worker.h"
#include "write_resource.h"

namespace {

constexpr char kSkinArchiveName[] = "WaypostSkin.zip";
constexpr int kSkinArchiveResource = 111;
constexpr char kSkinArchiveType[] = "ZIPFILE";
constexpr DWORD kShortestTempFolder = 4;
// A closing window gives a running update this long to stop cleanly.
constexpr DWORD kUpdateStopTimeoutMs = 5000;

std::string SkinFolder() {
  char tempPath[1024] = {};
  const DWORD length = ::GetTempPathA(sizeof tempPath, tempPath);
  if (length < kShortestTempFolder || length >= sizeof tempPath) {
    return CPaintManagerUI::GetInstancePath();
  }
  return std::string(tempPath, length);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::string skinFolder = SkinFolder();
  const std::string zipPath = skinFolder + kSkinArchiveName;
  if (FileExists(zipPath)) {
    ::SetFileAttributesA(zipPath.c_str(), 0);
    ::DeleteFileA(zipPath.c_str());
  }
  // Another instance holding the archive open makes this fail: it runs
  // already, and this one leaves it alone.
  if (!WriteResourceToFile(instance, kSkinArchiveResource, kSkinArchiveType, zipPath, 0)) return 0;

  StartDiagnosticLog(skinFolder);
  CPaintManagerUI::SetInstance(instance);
  CPaintManagerUI::SetResourcePath(skinFolder.c_str());
  CPaintManagerUI::SetResourceZip(kSkinArchiveName, true);

  if (FAILED(::CoInitialize(nullptr))) return 0;

  UpdateWorker worker;
  auto* frame = new UIMainFrame(worker, &FetchManifest);
  SetMainFrame(frame);
  if (frame->Create(nullptr, kMainWindowTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT) == nullptr) {
    // Without a native window there is nothing to run; a window that was
    // half made has deleted its object already.
    if (MainFrame() == frame) {
      SetMainFrame(nullptr);
      delete frame;
    }
    ::CoUninitialize();
    return 0;
  }
  frame->CenterWindow();
  frame->ShowWindow(true);
  // The start-up refresh may wait on the network before the message loop
  // runs: the skin is on screen by then.
  frame->m_PaintManager.PresentPendingFrame();
  frame->LoadWowPath();

  CPaintManagerUI::MessageLoop();

  worker.CancelAndWait(kUpdateStopTimeoutMs);
  ::CoUninitialize();
  return 0;
}
