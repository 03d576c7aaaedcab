// One run of the update worker: download, check, install, start the launcher.
#pragma once

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "retry.h"

// How a run reaches the window. Calls come from the worker's thread, in the
// order the user is meant to see them.
struct UpdateReporter {
  virtual ~UpdateReporter() = default;
  virtual void EnableLaunch(bool enabled) = 0;
  virtual void ShowTips(const std::string& text) = 0;
  virtual void SetProgress(int value, int maximum) = 0;
  virtual void ShowVersion(const std::string& text) = 0;
  virtual void SetUpdateNeeded(bool needed) = 0;
};

// What a run works on, copied when the worker starts, so that the window may
// change its own state meanwhile.
struct UpdateJob {
  std::string gameDirectory;  // ends with "\"
  Json::Value manifest;
};

inline constexpr char kLauncherFileName[] = "World of Warcraft Launcher.exe";
inline constexpr std::chrono::milliseconds kLauncherPause{5000};
inline constexpr char kRetryingText[] = "网络不稳定，正在重试…";

// Downloads the manifest's package into the game's AddOns folder, trying again
// as retry allows, installs it whole or not at all, deletes it, and after a
// successful install starts the launcher through startProgram and waits
// launcherPause. Raising cancel (the
// window is closing) ends the run soon, leaving the addon as it was or fully
// updated, with no package or working folder left; nothing is reported after.
void RunUpdate(const UpdateJob& job, UpdateReporter& reporter, const std::atomic<bool>& cancel,
               const std::function<void(const std::string&)>& startProgram,
               std::chrono::milliseconds launcherPause, const RetryPolicy& retry = {});
