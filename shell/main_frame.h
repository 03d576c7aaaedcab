// The main window: the launcher's state, the view the refresh cycle and the
// update worker write, and the commands behind its buttons and links.
#pragma once

#include <functional>
#include <string>

#include <json/value.h>

#include "launcher_state.h"
#include "launcher_view.h"
#include "ui_lib.h"

class UpdateWorker;

inline constexpr char kMainWindowTitle[] = "魔兽远航更新器";
inline constexpr char kMainWindowClass[] = "UIMainFrame";
inline constexpr char kSkinFile[] = "UIMain.xml";

class UIMainFrame : public WindowImplBase, public LauncherView {
 public:
  using ManifestFetcher = std::function<Json::Value()>;

  // fetchManifest is the built-in manifest fetch; tests name another server.
  UIMainFrame(UpdateWorker& worker, ManifestFetcher fetchManifest);

  // Start-up discovery of the game folder from the registry.
  void LoadWowPath();
  // The refresh cycle for a candidate game folder.
  void RefreshState(std::string candidate);

  // LauncherView: each call looks its control up by name and writes it.
  void EnableLaunch(bool enabled) override;
  void ShowGamePath(const std::string& text) override;
  void ShowTips(const std::string& text) override;
  void SetProgress(int value, int maximum) override;
  void ShowChangeLog(const std::string& text) override;
  void ShowVersion(const std::string& text) override;

  // Reports of the update worker, applied on the window's thread.
  void SetUpdateNeeded(bool needed) { state_.updateNeeded = needed; }
  void OnUpdateFinished();
  // False once another game folder was chosen while the update ran: its
  // reports then describe a folder the window no longer shows.
  bool ShowsUpdatedFolder() const;

  const LauncherState& state() const { return state_; }

  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 protected:
  const char* GetWindowClassName() const override { return kMainWindowClass; }
  void OnFinalMessage(HWND hWnd) override;
  void OnClick(TNotifyUI& msg) override;
  std::string GetSkinFolder() override { return ""; }
  std::string GetSkinFile() override { return kSkinFile; }
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  void LaunchOrUpdate();
  void ChooseGamePath();
  void SetControlText(const char* name, const std::string& text);

  LauncherState state_;
  UpdateWorker& worker_;
  ManifestFetcher fetchManifest_;
  // From the click that starts an update until the worker's last report.
  bool updateRunning_ = false;
  // The game folder the running or last update works on.
  std::string updateDirectory_;
};

// The process's one main window, from its construction until it deletes
// itself after its native window is gone; null outside that time.
UIMainFrame* MainFrame();
void SetMainFrame(UIMainFrame* frame);
