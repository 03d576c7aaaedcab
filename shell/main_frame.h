// The main window: the controls the launcher writes, and the notifications of
// its buttons and links, forwarded to the launcher's use cases.
#pragma once

#include <string>

#include "core/launcher.h"
#include "core/launcher_view.h"
#include "shell/manifest_fetch.h"
#include "toolkit/ui_lib.h"

namespace shell {

class UpdateWorker;

inline constexpr char kMainWindowTitle[] = "魔兽远航更新器";
inline constexpr char kMainWindowClass[] = "UIMainFrame";
inline constexpr char kSkinFile[] = "UIMain.xml";

class UIMainFrame : public WindowImplBase, public core::LauncherView {
 public:
  // fetchManifest is the built-in manifest fetch; tests name another server.
  // It runs off the window's thread (shell/manifest_fetch.h). takeUpdaterOffer
  // hears the manifest once no addon update goes first (core/launcher.h).
  UIMainFrame(UpdateWorker& worker, ManifestFetcher fetchManifest,
              core::Launcher::UpdaterOfferTaker takeUpdaterOffer = {});

  // Start-up discovery of the game folder from the registry.
  void LoadWowPath();

  // LauncherView: each call looks its control up by name and writes it.
  void EnableLaunch(bool enabled) override;
  void ShowGamePath(const std::string& text) override;
  void ShowTips(const std::string& text) override;
  void SetProgress(int value, int maximum) override;
  void ShowChangeLog(const std::string& text) override;
  void ShowVersion(const std::string& text) override;

  core::Launcher& launcher() { return launcher_; }
  const core::LauncherState& state() const { return launcher_.state(); }

  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 protected:
  const char* GetWindowClassName() const override { return kMainWindowClass; }
  void OnFinalMessage(HWND hWnd) override;
  void OnClick(TNotifyUI& msg) override;
  std::string GetSkinFile() override { return kSkinFile; }
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void LaunchOrUpdate();
  void SetControlText(const char* name, const std::string& text);

  UpdateWorker& worker_;
  ManifestFetcher fetchManifest_;
  core::Launcher launcher_;
};

// The process's one main window, from its construction until it deletes
// itself after its native window is gone; null outside that time.
UIMainFrame* MainFrame();
void SetMainFrame(UIMainFrame* frame);

}  // namespace shell
