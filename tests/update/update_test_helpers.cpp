#include "tests/update/update_test_helpers.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/test_support.h"
#include "update/transfer/download.h"

std::string PackageBytes(const std::string& name) {
  const char* binary = std::getenv("LODESTAR_BINARY_DIR");
  if (binary == nullptr) throw std::runtime_error("LODESTAR_BINARY_DIR is not set");
  const std::string bytes =
      ReadFileBytes(ToWinePath(std::string(binary) + "/tests/update/packages/" + name));
  if (bytes.empty()) throw std::runtime_error("missing test package " + name);
  return bytes;
}

std::string MakeLinkToAFolder(const std::string& name, const std::string& relative) {
  const std::string made =
      update::HttpGetToString(TestServerUrl() + "/make-link/" + name + "/" + relative);
  // Only the exact reply "made" counts; any other text gives "", before the folder variable is
  // read.
  if (made != "made") return "";
  return ToWinePath(std::string(std::getenv("LODESTAR_TEST_HTTP_DIR")) + "/root/links/" + name) +
         "\\";
}

namespace {

void Snapshot(const std::string& base, const std::string& relative,
              std::map<std::string, FileState>& tree) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((base + relative + "*").c_str(), &found);
  // A folder that cannot be listed adds nothing here, though the caller has already entered the
  // folder itself.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Following "." or ".." would recurse without end.
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Folders keep the default state, so a change in a folder's own attributes does not show in
      // a comparison.
      tree[relative + name + "\\"] = FileState{};
      Snapshot(base, relative + name + "\\", tree);
    } else {
      tree[relative + name] =
          FileState{ReadFileBytes(base + relative + name), found.dwFileAttributes};
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

}  // namespace

std::map<std::string, FileState> SnapshotTree(const std::string& folder) {
  std::map<std::string, FileState> tree;
  Snapshot(folder, "", tree);
  return tree;
}

void WriteInstalledAddon(const std::string& addons) {
  CreateFolders(addons + "Lodestar\\media");
  CreateFolders(addons + "OtherAddon");
  // Lodestar.toc becomes read-only after the last write, because Windows refuses to open a
  // read-only file for writing.
  WriteFileBytes(addons + "Lodestar\\Lodestar.toc", "## Interface: 30300\r\n## Version: 1.0.0\r\n");
  WriteFileBytes(addons + "Lodestar\\Lodestar.lua", "-- old core\r\n");
  WriteFileBytes(addons + "Lodestar\\media\\icon.tga", "old icon");
  WriteFileBytes(addons + "Lodestar\\kept.lua", "-- not in any package\r\n");
  WriteFileBytes(addons + "OtherAddon\\OtherAddon.toc", "## Title: Other\r\n");
  ::SetFileAttributesA((addons + "Lodestar\\Lodestar.toc").c_str(), FILE_ATTRIBUTE_READONLY);
}
