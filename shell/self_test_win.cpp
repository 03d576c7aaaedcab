#include "shell/self_test_win.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/build_settings.h"
#include "common/diagnostic_log.h"
#include "common/files.h"
#include "shell/control_names.h"
#include "shell/dll_checks_win.h"
#include "shell/main_frame.h"
#include "shell/update_worker.h"
#include "shell/write_resource.h"
#include "toolkit/layout_builder.h"
#include "update/self/self_update.h"
#include "update/trust/manifest_signature.h"
#include "update/trust/sha256.h"

namespace shell {

namespace {

using update::SelfTestCheck;

constexpr char kStep[] = "self-test";
// FIPS 180-2, appendix B.1.
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kControls[] = {kBtnHomepage, kBtnBattleNet,     kBtnBbs,     kCloseBtn,
                                     kMinBtn,      kBtnSelectWowPath, kBtnLaunch,  kLblVersion,
                                     kLblWowPath,  kTxtUpdate,        kPbDownload, kLblTips};

int Failed(SelfTestCheck check, const std::string& what) {
  common::LogEvent(kStep, what, update::SelfTestExitText(static_cast<unsigned long>(check)));
  return static_cast<int>(check);
}

// The skin written where this copy alone uses it, as the archive the toolkit
// reads: the running copy holds its own open.
class SelfTestSkin {
 public:
  explicit SelfTestSkin(const SelfTestSetting& setting)
      : name_("LodestarSelfTest-" + std::to_string(::GetCurrentProcessId()) + ".zip"),
        path_(setting.folder + name_) {
    if (WriteResourceToFile(setting.instance, setting.skinResource, setting.skinType, path_,
                            false) != ResourceWrite::kWritten) {
      return;
    }
    CPaintManagerUI::SetInstance(setting.instance);
    CPaintManagerUI::SetResourcePath(setting.folder.c_str());
    opened_ = CPaintManagerUI::SetResourceZip(name_.c_str());
  }
  ~SelfTestSkin() {
    // The toolkit lets go of an archive only for another; a folder is none.
    CPaintManagerUI::SetResourceZip("");
    common::ForceDeleteFile(path_);
  }
  SelfTestSkin(const SelfTestSkin&) = delete;
  SelfTestSkin& operator=(const SelfTestSkin&) = delete;

  bool opened() const { return opened_; }

 private:
  const std::string name_;
  const std::string path_;
  bool opened_ = false;
};

// Built once beforehand, so that a layout the toolkit cannot load fails here:
// inside the window's creation it would end the process behind a message box.
bool LayoutBuilds() {
  std::string layout;
  if (!CPaintManagerUI::ReadResourceFile(kSkinFile, &layout)) return false;
  CPaintManagerUI scratch;
  const std::unique_ptr<CControlUI> root(toolkit::BuildLayout(layout, &scratch, nullptr));
  return root != nullptr;
}

// Makes the main window without showing it, draws it into memory, and
// destroys it again.
bool WindowLaysOut() {
  UpdateWorker worker;
  auto* frame = new UIMainFrame(worker, [] { return std::optional<update::Manifest>(); });
  SetMainFrame(frame);
  if (frame->Create(nullptr, kMainWindowTitle, WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT) == nullptr) {
    if (MainFrame() == frame) {
      SetMainFrame(nullptr);
      delete frame;
    }
    return false;
  }
  bool laidOut = true;
  for (const char* name : kControls) {
    laidOut = laidOut && frame->m_PaintManager.FindControl(name) != nullptr;
  }
  frame->m_PaintManager.DecodeFrameImages();
  std::vector<std::uint32_t> pixels;
  laidOut = laidOut && frame->m_PaintManager.RenderFrame(&pixels);
  bool drawn = false;
  for (const std::uint32_t pixel : pixels) drawn = drawn || pixel != 0;
  // The window object deletes itself once its window is gone.
  ::DestroyWindow(frame->GetHWND());
  return laidOut && drawn;
}

}  // namespace

int RunSelfTest(const SelfTestSetting& setting, const std::string& expectedVersion) {
  common::StartDiagnosticLog(setting.folder);
  common::LogEvent(kStep, "LodestarUpdater " + setting.ownVersion + " " + update::kUpdaterMachine,
                   "asked to be " + expectedVersion);
  if (expectedVersion != setting.ownVersion)
    return Failed(SelfTestCheck::kVersion, setting.ownVersion);
  for (const DllCheck& dll : DelayLoadedDllChecks()) {
    const std::string failure = dll.check();
    if (!failure.empty())
      return Failed(SelfTestCheck::kDlls, std::string(dll.dll) + ": " + failure);
  }
  if (!update::ParsePublisherKeys(kManifestPublicKey)) {
    return Failed(SelfTestCheck::kKey, kManifestPublicKey);
  }
  if (update::Sha256Hex("abc") != kAbcDigest) return Failed(SelfTestCheck::kSha256, "\"abc\"");
  const SelfTestSkin skin(setting);
  if (!skin.opened() || !LayoutBuilds()) return Failed(SelfTestCheck::kSkin, kSkinFile);
  if (!WindowLaysOut()) return Failed(SelfTestCheck::kWindow, kMainWindowTitle);
  common::LogEvent(kStep, "LodestarUpdater " + setting.ownVersion, "passed");
  return static_cast<int>(SelfTestCheck::kPassed);
}

}  // namespace shell
