// Where the game keeps what the launcher reads, starts and updates, relative
// to the game directory, which ends with a backslash: each name is appended
// to it directly.
#pragma once

namespace core {

// Proves the folder is the game's, and starts the game.
inline constexpr char kGameExecutable[] = "Wow.exe";
// Started after an update.
inline constexpr char kGameLauncher[] = "World of Warcraft Launcher.exe";
// Where the addon's package is stored and unpacked.
inline constexpr char kAddOnsFolder[] = "Interface\\AddOns\\";
// Holds the installed addon's "## Version: " line.
inline constexpr char kAddonToc[] = "Interface\\AddOns\\Lodestar\\Lodestar.toc";

}  // namespace core
