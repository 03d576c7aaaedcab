#include "update_run.h"

#include <climits>
#include <cstdint>
#include <thread>

#include "diagnostic_log.h"
#include "download.h"
#include "entry_names.h"
#include "folders.h"
#include "install_journal_win.h"
#include "manifest.h"
#include "sha256.h"
#include "staged_install.h"

namespace {

// The package's expected digest, when the manifest gives one.
bool PackageMatchesManifest(const std::string& packagePath, const Json::Value& manifest) {
  if (!manifest.isObject() || !manifest.isMember("SHA256")) return true;
  const std::string expected = ManifestText(manifest, "SHA256");
  if (!IsSha256Hex(expected)) {
    LogEvent("digest", packagePath, "the manifest's SHA256 is no digest");
    return false;
  }
  const auto actual = Sha256HexOfFile(packagePath);
  if (actual && SameSha256Hex(*actual, expected)) return true;
  LogEvent("digest", packagePath,
           "SHA256 " + actual.value_or("unreadable") + " is not the manifest's");
  return false;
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

// Waits the pause out; true when it ended early because cancel rose.
bool PauseUnlessCancelled(std::chrono::milliseconds pause, const std::atomic<bool>& cancel) {
  const auto end = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < end) {
    if (cancel.load()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
  }
  return cancel.load();
}

void ReportNetworkFailure(UpdateReporter& reporter) {
  reporter.ShowTips("网络连接失败，请重试！");
  reporter.EnableLaunch(true);
}

}  // namespace

void RunUpdate(const UpdateJob& job, UpdateReporter& reporter, const std::atomic<bool>& cancel,
               const std::function<void(const std::string&)>& startProgram,
               std::chrono::milliseconds launcherPause) {
  reporter.EnableLaunch(false);
  reporter.ShowTips("更新中，请稍后");

  // Without a game folder every path below would be relative to wherever the
  // process happens to run.
  if (job.gameDirectory.empty()) return ReportNetworkFailure(reporter);
  const std::string addonsFolder = job.gameDirectory + "Interface\\AddOns\\";
  if (!DirectoryExists(addonsFolder)) MakeDirectoryPath(addonsFolder);

  const auto packageName = PackageFileName(ManifestText(job.manifest, "FileName"));
  if (!packageName) return ReportNetworkFailure(reporter);
  const std::string packagePath = addonsFolder + *packageName;

  InstallResult installed = InstallResult::kDamaged;
  {
    // Held for the whole run: a run that ends by force leaves it for the next
    // start, which removes the package and puts back a half-done swap.
    InstallJournal journal;
    if (journal.Open(addonsFolder, true) != InstallJournal::OpenResult::kOpened ||
        !FinishInterruptedRun(journal, addonsFolder) ||
        !journal.Write(JournalRecord{*packageName, {}, {}, false})) {
      // Like a package that cannot be written: the AddOns folder takes no file.
      return ReportNetworkFailure(reporter);
    }

    ProgressForwarder forwardProgress(reporter);
    const DownloadResult downloaded = HttpDownloadToFile(
        ManifestText(job.manifest, "DownloadLink"), packagePath,
        [&](std::uint64_t received, std::uint64_t length) { forwardProgress(received, length); },
        cancel);
    if (downloaded == DownloadResult::kCancelled) return;
    if (downloaded == DownloadResult::kFailed) return ReportNetworkFailure(reporter);

    if (PackageMatchesManifest(packagePath, job.manifest)) {
      installed = InstallPackage(packagePath, addonsFolder, journal, cancel);
    }
    ForceDeleteFile(packagePath);
  }
  if (installed == InstallResult::kCancelled) return;
  if (installed == InstallResult::kDamaged) {
    reporter.ShowTips("插件包错误，请重试");
    reporter.SetUpdateNeeded(true);
    reporter.EnableLaunch(true);
    return;
  }

  LogEvent("installed", addonsFolder, "version " + ManifestText(job.manifest, "Version"));
  reporter.SetUpdateNeeded(false);
  reporter.ShowVersion("当前版本：" + ManifestText(job.manifest, "Version"));
  reporter.ShowTips("更新完成，启动游戏中");
  // A window closed meanwhile has ended the run: no program starts after it.
  if (cancel.load()) return;
  LogEvent("launcher", job.gameDirectory + kLauncherFileName);
  startProgram(job.gameDirectory + kLauncherFileName);
  if (PauseUnlessCancelled(launcherPause, cancel)) return;
  reporter.ShowTips("点击开始运行启动游戏");
  reporter.EnableLaunch(true);
}
