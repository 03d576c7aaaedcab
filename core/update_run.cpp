#include "core/update_run.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>

#include "common/diagnostic_log.h"
#include "common/files.h"
#include "core/delta_update.h"
#include "core/game_files.h"
#include "core/texts.h"
#include "update/transfer/download.h"
#include "update/transfer/mirrors.h"
#include "update/install/entry_names.h"
#include "update/install/folders.h"
#include "update/install/install_journal_win.h"
#include "update/transfer/retry.h"
#include "update/trust/sha256.h"
#include "update/trust/sha256_while_written.h"
#include "update/install/staged_install.h"

namespace core {

namespace {

// The manifest's SHA256, when it gives one, must be a digest at all.
bool ManifestDigestIsUsable(const std::string& packagePath, const update::Manifest& manifest) {
  if (!manifest.sha256 || update::IsSha256Hex(*manifest.sha256)) return true;
  common::LogEvent("digest", packagePath, "the manifest's SHA256 is no digest");
  return false;
}

// True when the package has the manifest's digest, or the manifest gives
// none. The digest is the one the download took as it wrote the package; when
// it has none, the file is read again.
bool PackageMatchesManifest(const std::string& packagePath, const update::Manifest& manifest,
                            const update::Sha256WhileWritten& hashedWhileWritten) {
  if (!manifest.sha256) return true;
  const std::string& hashed = hashedWhileWritten.Digest();
  const auto actual =
      hashed.empty() ? update::Sha256HexOfFile(packagePath) : std::optional<std::string>(hashed);
  if (actual && update::SameSha256Hex(*actual, *manifest.sha256)) return true;
  common::LogEvent("digest", packagePath,
                   "SHA256 " + actual.value_or("unreadable") + " is not the manifest's");
  return false;
}

// Keeps the bar's figures within int and only reports when they change.
// After a delta moved the bar, the package's download fills the rest of it,
// never back.
class ProgressForwarder {
 public:
  ProgressForwarder(UpdateReporter& reporter, const DeltaAttempt& delta)
      : reporter_(reporter), startValue_(delta.barValue), startMaximum_(delta.barMaximum) {}

  void operator()(std::uint64_t received, std::uint64_t length) {
    if (startMaximum_ > 0) {
      const std::uint64_t whole = std::max(length, received);
      const std::uint64_t rest = static_cast<std::uint64_t>(startMaximum_ - startValue_);
      received = startValue_ + (whole == 0 ? 0 : rest * received / whole);
      length = startMaximum_;
      if (received < static_cast<std::uint64_t>(std::max(lastValue_, 0))) return;
    }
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
  const int startValue_;
  const int startMaximum_;
  int lastValue_ = -1;
  int lastMaximum_ = -1;
};

// The check of the last install, which the window starts at its refresh,
// holds the journal while it reads the new files back: seconds at most.
constexpr std::chrono::seconds kJournalWait{60};
constexpr std::chrono::milliseconds kJournalRetry{50};

update::InstallJournal::OpenResult OpenJournal(update::InstallJournal& journal,
                                               const std::string& addonsFolder,
                                               const std::atomic<bool>& cancel) {
  const auto giveUp = std::chrono::steady_clock::now() + kJournalWait;
  for (;;) {
    const update::InstallJournal::OpenResult opened = journal.Open(addonsFolder, true);
    if (opened != update::InstallJournal::OpenResult::kBusy ||
        std::chrono::steady_clock::now() >= giveUp ||
        update::PauseUnlessCancelled(kJournalRetry, cancel)) {
      return opened;
    }
  }
}

UpdateOutcome Run(const UpdateJob& job, UpdateReporter& reporter, const std::atomic<bool>& cancel,
                  const std::function<bool(const std::string&)>& startProgram,
                  std::chrono::milliseconds launcherPause, const update::RetryPolicy& retry) {
  reporter.ShowTips(kUpdating);

  // Without a game folder every path below would be relative to wherever the
  // process happens to run.
  if (job.gameDirectory.empty()) {
    reporter.ShowTips(kNetworkFailed);
    return UpdateOutcome::kNetworkFailed;
  }
  const std::string addonsFolder = job.gameDirectory + kAddOnsFolder;
  if (!update::DirectoryExists(addonsFolder)) update::MakeDirectoryPath(addonsFolder);

  const auto packageName = update::PackageFileName(job.manifest.fileName);
  if (!packageName) {
    reporter.ShowTips(kNetworkFailed);
    return UpdateOutcome::kNetworkFailed;
  }
  const std::string packagePath = addonsFolder + *packageName;

  update::InstallResult installed = update::InstallResult::kDamaged;
  DeltaAttempt delta;
  {
    // Held until the install has ended: a run that ends by force leaves it
    // for the next start, which removes the package and puts back a half-done
    // swap. After an install it stays, for the next start to check the files.
    update::InstallJournal journal;
    const update::InstallJournal::OpenResult opened = OpenJournal(journal, addonsFolder, cancel);
    if (cancel.load()) return UpdateOutcome::kCancelled;
    if (opened != update::InstallJournal::OpenResult::kOpened ||
        !update::FinishInterruptedRun(journal, addonsFolder) ||
        !journal.Write(update::JournalRecord{*packageName, {}, {}, false})) {
      reporter.ShowTips(kAddonFolderNeedsAttention);
      return UpdateOutcome::kFolderNeedsAttention;
    }
    delta = TryDeltaUpdate(job, addonsFolder, journal, reporter, cancel, retry);
    if (delta.result == DeltaResult::kCancelled) return UpdateOutcome::kCancelled;
    if (delta.result == DeltaResult::kInstalled) installed = update::InstallResult::kInstalled;
    if (delta.result == DeltaResult::kFolderNeedsAttention) {
      installed = update::InstallResult::kFolderNeedsAttention;
    }
    if (delta.result == DeltaResult::kUsePackage) {
      ProgressForwarder forwardProgress(reporter, delta);
      update::DownloadOptions download;
      // Both run on this thread. Progress is only reported for bytes that
      // arrived, so the first report after a retry says the network is back.
      bool retrying = false;
      download.progress = [&](std::uint64_t received, std::uint64_t length) {
        if (retrying) {
          retrying = false;
          reporter.ShowTips(kUpdating);
        }
        forwardProgress(received, length);
      };
      download.noted = [&](const update::AttemptNote& note) {
        common::LogEvent("download", note.address, update::DescribeAttempt(note));
        if (update::AnotherAttemptFollows(note)) {
          reporter.ShowTips(kRetrying);
          retrying = true;
        }
      };
      download.retry = retry;
      download.length = job.manifest.size;
      download.digestChecked = job.manifest.sha256.has_value();
      // The package is hashed as it downloads: the install checks the digest
      // before it extracts anything.
      update::Sha256WhileWritten packageDigest;
      if (download.digestChecked) download.sha256 = &packageDigest;
      update::PackageAddresses addresses = update::PackageAddressesOf(job.manifest);
      for (const auto& [mirror, why] : addresses.ignored) {
        common::LogEvent("mirror", mirror, "not used: " + why);
      }
      if (addresses.addresses.size() > 1) {
        download.mirrors.assign(addresses.addresses.begin() + 1, addresses.addresses.end());
        download.expectedSha256 = *job.manifest.sha256;
      }
      const update::DownloadResult downloaded =
          update::HttpDownloadToFile(job.manifest.downloadLink, packagePath, download, cancel);
      if (downloaded == update::DownloadResult::kCancelled) return UpdateOutcome::kCancelled;
      if (downloaded == update::DownloadResult::kFailed) {
        reporter.ShowTips(kNetworkFailed);
        return UpdateOutcome::kNetworkFailed;
      }

      if (ManifestDigestIsUsable(packagePath, job.manifest)) {
        installed = update::InstallPackage(packagePath, addonsFolder, journal, cancel, [&] {
          return PackageMatchesManifest(packagePath, job.manifest, packageDigest);
        });
      }
      // The install deleted the package it installed; one it did not goes too.
      if (installed != update::InstallResult::kInstalled) common::ForceDeleteFile(packagePath);
    }
  }
  if (installed == update::InstallResult::kCancelled) return UpdateOutcome::kCancelled;
  if (installed == update::InstallResult::kFolderNeedsAttention) {
    reporter.ShowTips(kAddonFolderNeedsAttention);
    return UpdateOutcome::kFolderNeedsAttention;
  }
  if (installed == update::InstallResult::kDamaged) {
    reporter.ShowTips(kPackageDamaged);
    reporter.SetUpdateNeeded(true);
    return UpdateOutcome::kDamaged;
  }

  common::LogEvent("installed", addonsFolder, "version " + job.manifest.version);
  reporter.SetUpdateNeeded(false);
  reporter.ShowVersion(kCurrentVersionPrefix + job.manifest.version);
  reporter.ShowTips(kUpdatedStartingLauncher);
  // A window closed meanwhile has ended the run: no program starts after it.
  if (cancel.load()) return UpdateOutcome::kCancelled;
  common::LogEvent("launcher", job.gameDirectory + kGameLauncher);
  if (!startProgram(job.gameDirectory + kGameLauncher)) {
    // The update stays installed, and the text stays until the player acts:
    // the button, enabled again, starts Wow.exe.
    reporter.ShowTips(kGameNotFound);
    return UpdateOutcome::kInstalled;
  }
  if (update::PauseUnlessCancelled(launcherPause, cancel)) return UpdateOutcome::kCancelled;
  reporter.ShowTips(kClickToStartGame);
  return UpdateOutcome::kInstalled;
}

}  // namespace

void RunUpdate(const UpdateJob& job, UpdateReporter& reporter, const std::atomic<bool>& cancel,
               const std::function<bool(const std::string&)>& startProgram,
               std::chrono::milliseconds launcherPause, const update::RetryPolicy& retry) {
  reporter.Finished(Run(job, reporter, cancel, startProgram, launcherPause, retry));
}

}  // namespace core
