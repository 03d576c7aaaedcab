#include "update/staged_install.h"

#include <algorithm>
#include <set>
#include <vector>

#include "common/ansi_text.h"
#include "common/files.h"
#include "common/paths.h"
#include "update/entry_names.h"
#include "update/folders.h"
#include "update/zip_reader.h"

namespace update {

namespace {

struct Replacement {
  std::string relative;
  bool oldMovedAside = false;
  bool newPlaced = false;
};

std::string ParentOf(const std::string& relative) {
  const std::size_t separator = relative.rfind('\\');
  return separator == std::string::npos ? std::string() : relative.substr(0, separator);
}

// Our own working folders must never be the target of a package's file.
bool LandsInWorkingFolder(const std::string& relative) {
  const std::string top = relative.substr(0, relative.find('\\'));
  return common::EqualsIgnoringCase(top, kStagingFolderName) ||
         common::EqualsIgnoringCase(top, kBackupFolderName);
}

// Resolving the path as Windows will catch what the name rules cannot see,
// such as parts that only become ".." once trailing dots and spaces go.
bool ResolvesBelow(const std::string& path, const std::string& folder) {
  const auto full = FullPathOf(path);
  const auto base = FullPathOf(folder);
  return full && base && full->size() > base->size() && full->compare(0, base->size(), *base) == 0;
}

// The folders on the way to relativeFolder (below base) that do not exist
// yet, outermost first.
std::vector<std::string> MissingFolders(const std::string& base,
                                        const std::string& relativeFolder) {
  std::vector<std::string> missing;
  for (std::size_t i = 1; i <= relativeFolder.size(); ++i) {
    if (i < relativeFolder.size() && relativeFolder[i] != '\\') continue;
    const std::string prefix = relativeFolder.substr(0, i);
    if (!missing.empty() || !DirectoryExists(base + prefix)) missing.push_back(prefix);
  }
  return missing;
}

class Install {
 public:
  Install(const std::string& addonsFolder)
      : addons_(addonsFolder),
        staging_(common::JoinPath(addonsFolder + kStagingFolderName, "")),
        backup_(common::JoinPath(addonsFolder + kBackupFolderName, "")) {}

  ~Install() {
    RemoveFolderTree(staging_);
    if (keepBackup_) return;
    RemoveFolderTree(backup_);
  }

  InstallResult Extract(const std::string& packagePath, const std::atomic<bool>& cancel) {
    ZipReader zip(packagePath);
    if (!zip.opened()) return InstallResult::kDamaged;
    RemoveFolderTree(staging_);
    RemoveFolderTree(backup_);
    if (MakeDirectoryPath(staging_) != 0) return InstallResult::kDamaged;
    int extracted = 0;
    for (int i = 0; i < zip.entryCount(); ++i) {
      if (cancel.load()) return InstallResult::kCancelled;
      const ZipEntryInfo& entry = zip.entry(i);
      const auto relative = InstallPathOfEntry(entry.name, entry.attributes);
      if (!relative || LandsInWorkingFolder(*relative)) continue;
      const std::string target = staging_ + *relative;
      if (!ResolvesBelow(target, staging_)) continue;
      EnsureFolder(staging_ + ParentOf(*relative));
      if (zip.Extract(i, target, &cancel) != 0) {
        return cancel.load() ? InstallResult::kCancelled : InstallResult::kDamaged;
      }
      ++extracted;
    }
    // A package that installs nothing cannot be the addon it claims to be.
    return extracted > 0 ? InstallResult::kInstalled : InstallResult::kDamaged;
  }

  InstallResult ReplaceInstalledFiles() {
    // A fixed order makes a failed replacement repeat the same way each time.
    std::vector<std::string> files = ListFilesBelow(staging_);
    std::sort(files.begin(), files.end());
    for (const std::string& relative : files) {
      if (!Replace(relative)) {
        PutBack();
        return InstallResult::kDamaged;
      }
    }
    return InstallResult::kInstalled;
  }

 private:
  // Packages hold many files per folder; each folder is made once.
  bool EnsureFolder(const std::string& folder) {
    if (madeFolders_.count(folder) != 0) return true;
    if (MakeDirectoryPath(folder) != 0) return false;
    madeFolders_.insert(folder);
    return true;
  }

  bool Replace(const std::string& relative) {
    const std::string parent = ParentOf(relative);
    if (presentFolders_.count(parent) == 0) {
      for (const std::string& folder : MissingFolders(addons_, parent)) {
        if (MakeDirectoryPath(addons_ + folder) != 0) return false;
        createdFolders_.push_back(folder);
      }
      presentFolders_.insert(parent);
    }
    const std::string target = addons_ + relative;
    if (DirectoryExists(target)) return false;
    replacements_.push_back({relative});
    Replacement& step = replacements_.back();
    if (PathIsFile(target)) {
      EnsureFolder(backup_ + ParentOf(relative));
      if (!MovePath(target, backup_ + relative)) return false;
      step.oldMovedAside = true;
    }
    if (!MovePath(staging_ + relative, target)) return false;
    step.newPlaced = true;
    return true;
  }

  void PutBack() {
    for (auto step = replacements_.rbegin(); step != replacements_.rend(); ++step) {
      const std::string target = addons_ + step->relative;
      if (step->newPlaced) common::ForceDeleteFile(target);
      // The old copy stays in the backup folder if it cannot go home.
      if (step->oldMovedAside && !MovePath(backup_ + step->relative, target)) keepBackup_ = true;
    }
    for (auto folder = createdFolders_.rbegin(); folder != createdFolders_.rend(); ++folder) {
      RemoveEmptyFolder(addons_ + *folder);
    }
  }

  std::string addons_;
  std::string staging_;
  std::string backup_;
  std::vector<Replacement> replacements_;
  std::vector<std::string> createdFolders_;
  std::set<std::string> madeFolders_;
  std::set<std::string> presentFolders_;  // below the AddOns folder
  bool keepBackup_ = false;
};

}  // namespace

InstallResult InstallPackage(const std::string& packagePath, const std::string& addonsFolder,
                             const std::atomic<bool>& cancel) {
  Install install(addonsFolder);
  const InstallResult extracted = install.Extract(packagePath, cancel);
  if (extracted != InstallResult::kInstalled) return extracted;
  return install.ReplaceInstalledFiles();
}

}  // namespace update
