#include "main_frame.h"

#include "build_settings.h"
#include "diagnostic_log.h"
#include "commands.h"
#include "control_names.h"
#include "game_directory_win.h"
#include "refresh.h"
#include "shell_open.h"
#include "update_worker.h"

namespace {

UIMainFrame* g_mainFrame = nullptr;

constexpr char kGameExecutable[] = "Wow.exe";

}  // namespace

UIMainFrame* MainFrame() { return g_mainFrame; }
void SetMainFrame(UIMainFrame* frame) { g_mainFrame = frame; }

UIMainFrame::UIMainFrame(UpdateWorker& worker, ManifestFetcher fetchManifest)
    : worker_(worker), fetchManifest_(std::move(fetchManifest)) {}

void UIMainFrame::LoadWowPath() { ::LoadWowPath(state_, *this, fetchManifest_); }

void UIMainFrame::RefreshState(std::string candidate) {
  ::RefreshState(state_, *this, std::move(candidate), fetchManifest_);
}

void UIMainFrame::EnableLaunch(bool enabled) {
  // While an update runs the button stays disabled, whatever a refresh says.
  if (enabled && updateRunning_) return;
  if (CControlUI* button = m_PaintManager.FindControl(kBtnLaunch)) button->SetEnabled(enabled);
}

void UIMainFrame::SetControlText(const char* name, const std::string& text) {
  if (CControlUI* control = m_PaintManager.FindControl(name)) control->SetText(text.c_str());
}

void UIMainFrame::ShowGamePath(const std::string& text) {
  LogEvent("game folder", text);
  SetControlText(kLblWowPath, text);
}
void UIMainFrame::ShowTips(const std::string& text) {
  // The status line is what the player can tell support; the log keeps it.
  LogEvent("status", text);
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

bool UIMainFrame::ShowsUpdatedFolder() const { return state_.gameDirectory == updateDirectory_; }

void UIMainFrame::OnUpdateFinished() {
  updateRunning_ = false;
  if (state_.gameDirectory.empty()) {
    // A folder without the game was chosen meanwhile: nothing to start or
    // update until a game folder is chosen again.
    EnableLaunch(false);
  } else if (!ShowsUpdatedFolder()) {
    // Another game folder was chosen meanwhile: the window describes that one.
    RefreshState(state_.gameDirectory);
  } else {
    EnableLaunch(true);
  }
}

void UIMainFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == "link") {
    auto* text = static_cast<CTextUI*>(msg.pSender ? msg.pSender->GetInterface("Text") : nullptr);
    if (text == nullptr) return;
    const std::string* target = text->GetLinkContent(static_cast<int>(msg.wParam));
    if (target != nullptr && IsWebAddress(*target)) OpenWithShell(*target);
  } else if (msg.sType == "click") {
    OnClick(msg);
  }
}

void UIMainFrame::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  switch (CommandForControl(msg.pSender->GetName())) {
    case Command::OpenGameSite:
      OpenWithShell(kGameSiteUrl);
      break;
    case Command::OpenForum:
      OpenWithShell(kForumUrl);
      break;
    case Command::OpenHomepage:
      OpenWithShell(kHomepageUrl);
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
      ChooseGamePath();
      break;
    case Command::None:
      break;
  }
}

void UIMainFrame::LaunchOrUpdate() {
  if (updateRunning_ || state_.gameDirectory.empty()) return;
  if (!state_.updateNeeded) {
    OpenWithShell(state_.gameDirectory + kGameExecutable);
    return;
  }
  // Disabled before the thread exists, so a second click cannot start a
  // second worker.
  EnableLaunch(false);
  updateRunning_ = true;
  updateDirectory_ = state_.gameDirectory;
  if (!worker_.Start(GetHWND(), UpdateJob{state_.gameDirectory, state_.manifest})) {
    OnUpdateFinished();
  }
}

void UIMainFrame::ChooseGamePath() { ::ChooseGamePath(GetHWND(), state_, *this, fetchManifest_); }

LRESULT UIMainFrame::MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) {
  // No key reaches the window (Escape would close it, Tab move the focus),
  // and a double click on the drag area must not maximise it.
  if (uMsg == WM_KEYDOWN || uMsg == WM_NCLBUTTONDBLCLK) bHandled = true;
  return 0;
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
