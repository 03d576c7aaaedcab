#include "update_run.h"

#include <climits>
#include <cstdint>

#include "download.h"
#include "entry_names.h"
#include "folders.h"
#include "manifest.h"
#include "sha256.h"
#include "staged_install.h"

namespace {

// The package's expected digest, when the manifest gives one.
bool PackageMatchesManifest(const std::string& packagePath, const Json::Value& manifest) {
  if (!manifest.isObject() || !manifest.isMember("SHA256")) return true;
  const std::string expected = ManifestText(manifest, "SHA256");
  if (!IsSha256Hex(expected)) return false;
  const auto actual = Sha256HexOfFile(packagePath);
  return actual && SameSha256Hex(*actual, expected);
}

// Keeps the bar's figures within int and only reports when they change.
class ProgressForwarder {
 public:
  explicit ProgressForwarder(UpdateReporter& reporter) : reporter_(reporter) {}

  void operator()(std::uint64_t received, std::uint64_t length) {
    std::uint64_t maximum = length != 0 ? length : received;
    while (maximum > INT_MAX) {
      maximum >>= 1;
      received >>= 1;
    }
    const int value = static_cast<int>(received);
    const int top = static_cast<int>(maximum);
    if (value == lastValue_ && top == lastMaximum_) return;
    lastValue_ = value;
    lastMaximum_ = top;
    reporter_.SetProgress(value, top);
  }

 private:
  UpdateReporter& reporter_;
  int lastValue_ = -1;
  int lastMaximum_ = -1;
};

void ReportNetworkFailure(UpdateReporter& reporter) {
  reporter.ShowTips("网络连接失败，请重试！");
  reporter.EnableLaunch(true);
}

}  // namespace

void RunUpdate(const UpdateJob& job, UpdateReporter& reporter, const std::atomic<bool>& cancel,
               const std::function<void(const std::string&)>& startProgram,
               std::chrono::milliseconds launcherPause, const RetryPolicy& retry) {
  reporter.EnableLaunch(false);
  reporter.ShowTips("更新中，请稍后");

  const std::string addonsFolder = job.gameDirectory + "Interface\\AddOns\\";
  if (!DirectoryExists(addonsFolder)) MakeDirectoryPath(addonsFolder);

  const auto packageName = PackageFileName(ManifestText(job.manifest, "FileName"));
  if (!packageName) return ReportNetworkFailure(reporter);
  const std::string packagePath = addonsFolder + *packageName;

  ProgressForwarder forwardProgress(reporter);
  DownloadOptions download;
  download.progress = [&](std::uint64_t received, std::uint64_t length) {
    forwardProgress(received, length);
  };
  download.noted = [&](const AttemptNote& note) {
    if (note.result == AttemptResult::kRetryable && note.attempt < note.attempts) {
      reporter.ShowTips(kRetryingText);
    }
  };
  download.retry = retry;
  download.digestChecked = job.manifest.isObject() && job.manifest.isMember("SHA256");
  const DownloadResult downloaded =
      HttpDownloadToFile(ManifestText(job.manifest, "DownloadLink"), packagePath, download, cancel);
  if (downloaded == DownloadResult::kCancelled) return;
  if (downloaded == DownloadResult::kFailed) return ReportNetworkFailure(reporter);

  InstallResult installed = InstallResult::kDamaged;
  if (PackageMatchesManifest(packagePath, job.manifest)) {
    installed = InstallPackage(packagePath, addonsFolder, cancel);
  }
  ForceDeleteFile(packagePath);
  if (installed == InstallResult::kCancelled) return;
  if (installed == InstallResult::kDamaged) {
    reporter.ShowTips("插件包错误，请重试");
    reporter.SetUpdateNeeded(true);
    reporter.EnableLaunch(true);
    return;
  }

  reporter.SetUpdateNeeded(false);
  reporter.ShowVersion("当前版本：" + ManifestText(job.manifest, "Version"));
  reporter.ShowTips("更新完成，启动游戏中");
  startProgram(job.gameDirectory + kLauncherFileName);
  if (PauseUnlessCancelled(launcherPause, cancel)) return;
  reporter.ShowTips("点击开始运行启动游戏");
  reporter.EnableLaunch(true);
}
