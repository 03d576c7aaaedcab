#include "shell/main_frame.h"

#include "common/build_settings.h"
#include "common/diagnostic_log.h"
#include "common/shell_open.h"
#include "common/web_address.h"
#include "core/game_directory_win.h"
#include "core/game_files.h"
#include "shell/background_work.h"
#include "shell/commands.h"
#include "shell/control_names.h"
#include "shell/update_worker.h"
#include "update/install/staged_install.h"

namespace shell {

namespace {

UIMainFrame* g_mainFrame = nullptr;

constexpr UINT_PTR kLaunchGraceTimer = 0x4C47;

void CALLBACK LaunchGraceEnded(HWND window, UINT, UINT_PTR timer, DWORD) noexcept {
  ::KillTimer(window, timer);
  if (UIMainFrame* frame = MainFrame()) frame->launcher().LaunchGraceEnded();
}

// Puts back what an interrupted install left in the game folder, off the
// window's thread: thousands of moves must not freeze the window.
bool StartRecovery(HWND window, const std::string& gameDirectory) {
  return StartBackgroundWork(window, [gameDirectory]() -> std::function<void()> {
    const update::RecoveryResult result =
        update::RecoverInterruptedInstall(gameDirectory + core::kAddOnsFolder);
    return [gameDirectory, result] {
      if (UIMainFrame* frame = MainFrame()) frame->launcher().RecoveryDone(gameDirectory, result);
    };
  });
}

// Checks the files of the last install in the game folder off the window's
// thread: reading thousands back must not freeze the window, nor hold up the
// game's start.
bool StartInstallCheck(HWND window, const std::string& gameDirectory) {
  return StartBackgroundWork(window, [gameDirectory]() -> std::function<void()> {
    const update::InstallCheck result =
        update::CheckFinishedInstall(gameDirectory + core::kAddOnsFolder);
    return [gameDirectory, result] {
      if (UIMainFrame* frame = MainFrame()) frame->launcher().InstallChecked(gameDirectory, result);
    };
  });
}

// The shell puts a web address into the browser's command line: only a
// checked address, in its normal form, goes there. Anything else opens
// nothing, so a change-log link can never name a file or a program either.
void OpenWebPage(const std::string& target) {
  if (const std::optional<common::WebAddress> address = common::ParseAnsiWebAddress(target)) {
    common::OpenWithShell(address->Text());
  }
}

}  // namespace

UIMainFrame* MainFrame() { return g_mainFrame; }
void SetMainFrame(UIMainFrame* frame) { g_mainFrame = frame; }

UIMainFrame::UIMainFrame(UpdateWorker& worker, ManifestFetcher fetchManifest,
                         core::Launcher::UpdaterOfferTaker takeUpdaterOffer)
    : worker_(worker),
      fetchManifest_(std::move(fetchManifest)),
      launcher_(
          *this, [this] { return StartManifestFetch(GetHWND(), fetchManifest_); },
          [this](std::chrono::milliseconds delay) {
            ::SetTimer(GetHWND(), kLaunchGraceTimer, static_cast<UINT>(delay.count()),
                       &LaunchGraceEnded);
          },
          [this](const std::string& gameDirectory) {
            return StartRecovery(GetHWND(), gameDirectory);
          },
          [this](const std::string& gameDirectory) {
            return StartInstallCheck(GetHWND(), gameDirectory);
          },
          std::move(takeUpdaterOffer)) {}

void UIMainFrame::LoadWowPath() { launcher_.LoadWowPath(core::GetWowInstallPath()); }

void UIMainFrame::EnableLaunch(bool enabled) {
  if (CControlUI* button = m_PaintManager.FindControl(kBtnLaunch)) button->SetEnabled(enabled);
}

void UIMainFrame::SetControlText(const char* name, const std::string& text) {
  if (CControlUI* control = m_PaintManager.FindControl(name)) control->SetText(text.c_str());
}

void UIMainFrame::ShowGamePath(const std::string& text) {
  common::LogEvent("game folder", text);
  SetControlText(kLblWowPath, text);
}

void UIMainFrame::ShowTips(const std::string& text) {
  // The status line is what the player can tell support; the log keeps it.
  common::LogEvent("status", text);
  SetControlText(kLblTips, text);
}
void UIMainFrame::ShowChangeLog(const std::string& text) { SetControlText(kTxtUpdate, text); }
void UIMainFrame::ShowVersion(const std::string& text) { SetControlText(kLblVersion, text); }

void UIMainFrame::SetProgress(int value, int maximum) {
  CControlUI* control = m_PaintManager.FindControl(kPbDownload);
  auto* bar = static_cast<CProgressUI*>(control ? control->GetInterface("Progress") : nullptr);
  if (bar == nullptr) return;
  bar->SetMaxValue(maximum);
  bar->SetValue(value);
}

void UIMainFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == "link") {
    auto* text = static_cast<CTextUI*>(msg.pSender ? msg.pSender->GetInterface("Text") : nullptr);
    if (text == nullptr) return;
    const std::string* target = text->GetLinkContent(static_cast<int>(msg.wParam));
    if (target != nullptr) OpenWebPage(*target);
  } else if (msg.sType == "click") {
    OnClick(msg);
  }
}

void UIMainFrame::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  switch (CommandForControl(msg.pSender->GetName())) {
    case Command::OpenGameSite:
      OpenWebPage(kGameSiteUrl);
      break;
    case Command::OpenForum:
      OpenWebPage(kForumUrl);
      break;
    case Command::OpenHomepage:
      OpenWebPage(kHomepageUrl);
      break;
    case Command::CloseWindow:
      Close(1);
      break;
    case Command::MinimizeWindow:
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      break;
    case Command::LaunchOrUpdate:
      LaunchOrUpdate();
      break;
    case Command::ChooseGameDirectory:
      launcher_.ChooseGamePath(core::ChooseGameDirectory(GetHWND()));
      break;
    case Command::None:
      break;
  }
}

void UIMainFrame::LaunchOrUpdate() {
  launcher_.LaunchOrUpdate(
      [this](core::UpdateJob job) { return worker_.Start(GetHWND(), std::move(job)); },
      &common::StartProgram);
}

LRESULT UIMainFrame::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  // Escape must not close the window by accident, and a double click on the
  // drag area must not maximise it.
  if ((uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) || uMsg == WM_NCLBUTTONDBLCLK) bHandled = true;
  return 0;
}

LRESULT UIMainFrame::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  const LRESULT result = WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
  // Enter and Space start the game or the update, as a click on it does.
  m_PaintManager.SetFocus(m_PaintManager.FindControl(kBtnLaunch));
  return result;
}

LRESULT UIMainFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  worker_.RequestCancel();
  ::PostQuitMessage(0);
  bHandled = TRUE;
  return 0;
}

void UIMainFrame::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  if (g_mainFrame == this) g_mainFrame = nullptr;
  delete this;
}

}  // namespace shell
