// Which archive entries the update installs, and where: plain text rules.
#pragma once

#include <optional>
#include <string>

namespace update {

// The text with every occurrence of search replaced, from left to right; a
// replacement is never searched again.
std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replacement);

// The Windows attribute bit (FILE_ATTRIBUTE_DIRECTORY) that marks an archive
// entry as a folder.
inline constexpr unsigned kDirectoryAttribute = 0x10;

// A folder entry: the directory attribute, or a name that ends in "/" or "\"
// (several packagers write folder entries without the attribute).
bool IsFolderEntry(const std::string& name, unsigned attributes);

// The path below the AddOns folder where a file entry is installed, with "\"
// between its parts; nothing for folder entries, files at the archive's root,
// absolute names, names with a part of only dots and spaces ("..", ".") and
// names with a control character (a NUL among them), which are written
// nowhere.
std::optional<std::string> InstallPathOfEntry(const std::string& name, unsigned attributes);

// The last path component of the manifest's package name; nothing when that
// is empty, ".", ".." or holds a control character.
std::optional<std::string> PackageFileName(const std::string& fileName);

}  // namespace update
