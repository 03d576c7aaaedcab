// Installing a release from a delta: the files that did not change copied
// from the installed addon, the changed ones patched, the new ones unpacked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "update/install/install_journal_win.h"
#include "update/install/staged_install.h"

namespace update {

// The name under which a delta waits in the AddOns folder while it is
// downloaded and built from.
inline constexpr char kDeltaFileName[] = "Lodestar.delta";

// How far the build has come: the bytes of new files written, of all.
using BuildProgress = std::function<void(std::uint64_t built, std::uint64_t total)>;

// Installs the release that the delta at deltaPath (its digest already
// checked) builds from the installed files in addonsFolder: reads its index,
// checks every installed file it relies on against the digest the index
// gives, builds every file into the staging folder and checks each against
// its size and SHA-256, then swaps as InstallPackage does, with the same
// journal and outcomes. kDamaged, with nothing changed and the reason logged,
// when the delta cannot be used here: no index of ours, a base file missing
// or changed, a member that is missing or does not decode, a file built with
// another digest.
InstallResult InstallDelta(const std::string& deltaPath, const std::string& addonsFolder,
                           InstallJournal& journal, const std::atomic<bool>& cancel,
                           const BuildProgress& progress);

}  // namespace update
