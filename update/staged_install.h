// Installs a package's files into the AddOns folder all at once or not at all.
#pragma once

#include <atomic>
#include <string>

namespace update {

enum class InstallResult {
  kInstalled,  // every installable file is in place
  kDamaged,    // nothing changed: the archive, an entry or a replacement failed
  kCancelled,  // nothing changed: stopped before the installed files were touched
};

// The folders, inside the AddOns folder, where the new files wait and where
// the replaced ones are kept until the install has finished.
inline constexpr char kStagingFolderName[] = "Lodestar.staging";
inline constexpr char kBackupFolderName[] = "Lodestar.replaced";

// Extracts every file entry inside a folder of the archive at packagePath into
// the staging folder; only when all of them extracted, moves them over the
// installed files below addonsFolder (which ends with "\"). Installed files the
// package lacks stay. A failed replacement puts every replaced file back. The
// staging and backup folders are gone afterwards in every case. Raising cancel
// stops the extraction; once the replacement began it is finished.
InstallResult InstallPackage(const std::string& packagePath, const std::string& addonsFolder,
                             const std::atomic<bool>& cancel);

}  // namespace update
