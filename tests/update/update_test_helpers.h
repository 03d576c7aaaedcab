// Shared pieces of the update tests: the packages written at build time, a
// byte-for-byte picture of a folder tree and an installed addon to update.
#pragma once

#include <map>
#include <string>

#include "tests/support/zip_writer.h"

// A package written by make_packages.py into the build tree.
std::string PackageBytes(const std::string& name);

struct FileState {
  std::string bytes;
  unsigned long attributes = 0;
  bool operator==(const FileState& other) const {
    return bytes == other.bytes && attributes == other.attributes;
  }
};

// Every file and folder below a folder, keyed by relative path ("\" between
// parts, folders ending in "\"), with each file's bytes and attributes.
std::map<std::string, FileState> SnapshotTree(const std::string& folder);

// A folder of the test server's (Wine can neither make nor move a link) that
// holds, at relative ("/" between parts), a symbolic link to a folder of its
// own with precious.txt inside: the folder's Windows path, ending in "\", or
// "" when it could not be made. The linked folder is the folder's path
// without its "\" + ".target".
std::string MakeLinkToAFolder(const std::string& name, const std::string& relative);

// Writes an installed addon below addons (ending in "\"): the files the test
// packages replace, one they do not contain, and a read-only one.
void WriteInstalledAddon(const std::string& addons);
