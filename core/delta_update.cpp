#include "core/delta_update.h"

#include <algorithm>
#include <cstdint>

#include "common/diagnostic_log.h"
#include "common/files.h"
#include "core/installed_version.h"
#include "core/texts.h"
#include "common/version_order.h"
#include "update/install/delta_install.h"
#include "update/install/folders.h"
#include "update/install/working_folders.h"
#include "update/transfer/download.h"
#include "update/trust/sha256.h"
#include "update/trust/sha256_while_written.h"

namespace core {

namespace {

constexpr std::uint64_t kHalfBar = kDeltaBarMaximum / 2;

// The bar while a delta is tried, which only moves forward: an attempt of
// the download that starts over leaves it where it stands.
class DeltaBar {
 public:
  explicit DeltaBar(UpdateReporter& reporter) : reporter_(reporter) {}

  // done of total, in the first half (the download) or the second (the build).
  void Show(bool building, std::uint64_t done, std::uint64_t total) {
    const std::uint64_t share = total == 0 ? kHalfBar : std::min(done, total) * kHalfBar / total;
    const int value = static_cast<int>((building ? kHalfBar : 0) + share);
    if (value <= value_) return;
    value_ = value;
    reporter_.SetProgress(value_, kDeltaBarMaximum);
  }

  DeltaAttempt Ended(DeltaResult result) const {
    return {result, value_, value_ > 0 ? kDeltaBarMaximum : 0};
  }

 private:
  UpdateReporter& reporter_;
  int value_ = 0;
};

// A failed swap keeps its working folders for the next start to finish.
bool SwapLeftForTheNextStart(const std::string& addonsFolder) {
  return update::KindOfPath(addonsFolder + update::kStagingFolderName) !=
             update::PathKind::kNothing ||
         update::KindOfPath(addonsFolder + update::kBackupFolderName) != update::PathKind::kNothing;
}

}  // namespace

std::optional<update::ManifestDelta> DeltaFromInstalled(const update::Manifest& manifest,
                                                        const std::string& installedVersion) {
  for (const update::ManifestDelta& delta : manifest.deltas) {
    if (!common::IsNewerVersion(installedVersion, delta.from) &&
        !common::IsNewerVersion(delta.from, installedVersion)) {
      return delta;
    }
  }
  return std::nullopt;
}

DeltaAttempt TryDeltaUpdate(const UpdateJob& job, const std::string& addonsFolder,
                            update::InstallJournal& journal, UpdateReporter& reporter,
                            const std::atomic<bool>& cancel, const update::RetryPolicy& retry) {
  if (job.manifest.deltas.empty()) return {};
  const std::string installed = GetInstalledVersion(job.gameDirectory);
  const auto delta = DeltaFromInstalled(job.manifest, installed);
  if (!delta) {
    common::LogEvent("delta", addonsFolder, "none from version " + installed + ": the package");
    return {};
  }
  const update::JournalRecord packageRecord = journal.record();
  const std::string deltaPath = addonsFolder + update::kDeltaFileName;
  DeltaBar bar(reporter);
  // Nothing changed: the delta goes, and the run goes on with the package.
  const auto fallBack = [&](const std::string& why) {
    common::LogEvent("delta", delta->downloadLink, why + ": the package instead");
    common::ForceDeleteFile(deltaPath);
    return bar.Ended(journal.Write(packageRecord) ? DeltaResult::kUsePackage
                                                  : DeltaResult::kDamaged);
  };
  if (!journal.Write(update::JournalRecord{update::kDeltaFileName, {}, {}, false})) {
    return fallBack("the journal cannot name it");
  }

  update::DownloadOptions download;
  bool retrying = false;
  download.progress = [&](std::uint64_t received, std::uint64_t length) {
    if (retrying) {
      retrying = false;
      reporter.ShowTips(kUpdating);
    }
    bar.Show(false, received, length != 0 ? length : delta->size);
  };
  download.noted = [&](const update::AttemptNote& note) {
    common::LogEvent("download", delta->downloadLink, update::DescribeAttempt(note));
    if (note.result == update::AttemptResult::kRetryable && note.attempt < note.attempts) {
      reporter.ShowTips(kRetrying);
      retrying = true;
    }
  };
  download.retry = retry;
  download.length = delta->size;
  download.digestChecked = true;
  update::Sha256WhileWritten digest;
  download.sha256 = &digest;
  switch (update::HttpDownloadToFile(delta->downloadLink, deltaPath, download, cancel)) {
    case update::DownloadResult::kComplete:
      break;
    case update::DownloadResult::kCancelled:
      return bar.Ended(DeltaResult::kCancelled);
    case update::DownloadResult::kFailed:
      return fallBack("cannot be downloaded");
  }
  if (!update::SameSha256Hex(digest.Digest(), delta->sha256)) {
    return fallBack("SHA256 " + digest.Digest() + " is not the manifest's");
  }

  const update::InstallResult built = update::InstallDelta(
      deltaPath, addonsFolder, journal, cancel,
      [&](std::uint64_t done, std::uint64_t total) { bar.Show(true, done, total); });
  switch (built) {
    case update::InstallResult::kInstalled:
      common::ForceDeleteFile(deltaPath);
      common::LogEvent("delta", delta->downloadLink, "installed from version " + installed);
      return bar.Ended(DeltaResult::kInstalled);
    case update::InstallResult::kCancelled:
      common::ForceDeleteFile(deltaPath);
      return bar.Ended(DeltaResult::kCancelled);
    case update::InstallResult::kFolderNeedsAttention:
      common::ForceDeleteFile(deltaPath);
      return bar.Ended(DeltaResult::kFolderNeedsAttention);
    case update::InstallResult::kDamaged:
      break;
  }
  if (SwapLeftForTheNextStart(addonsFolder)) {
    common::ForceDeleteFile(deltaPath);
    return bar.Ended(DeltaResult::kDamaged);
  }
  return fallBack("cannot be installed");
}

}  // namespace core
