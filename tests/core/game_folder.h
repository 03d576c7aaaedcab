// A game folder on disk for the tests: a scratch folder, optionally with
// Wow.exe and the addon's .toc file.
#pragma once

#include <string>

#include "tests/support/test_support.h"

class GameFolder {
 public:
  // subfolder: a folder below the scratch folder to act as the game folder,
  // e.g. "魔兽世界\\"; empty for the scratch folder itself.
  explicit GameFolder(const std::string& subfolder = "") : path_(scratch_.path() + subfolder) {
    CreateFolders(path_);
  }

  // The game folder, with its trailing backslash.
  const std::string& path() const { return path_; }

  void AddGame() const { WriteFileBytes(path_ + "Wow.exe", "MZ"); }
  void AddToc(const std::string& bytes) const {
    const std::string addon = path_ + "Interface\\AddOns\\Lodestar\\";
    CreateFolders(addon);
    WriteFileBytes(addon + "Lodestar.toc", bytes);
  }
  void AddVersion(const std::string& version) const {
    AddToc("## Interface: 70300\n## Title: Lodestar\n## Version: " + version + "\n");
  }

 private:
  ScratchDir scratch_;
  std::string path_;
};
