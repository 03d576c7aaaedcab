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

// A folder entry: the directory attribute, or a name that ends in a separator
// ("/" or "\"; several packagers write folder entries without the attribute).
// The second byte of a double-byte character is no separator.
bool IsFolderEntry(const std::string& name, unsigned attributes);

// What the install does with an archive entry.
struct EntryTarget {
  enum class Kind {
    // path is where below the AddOns folder it goes, "\" between its parts.
    kInstalled,
    // A folder entry or a file at the archive's root: never installed.
    kSkipped,
    // A file the package means to install that no Windows folder can hold as
    // it is named, or that would land outside the AddOns folder: the package
    // is damaged. reason says why.
    kRefused,
  };
  Kind kind = Kind::kSkipped;
  std::string path;
  std::string reason;
};

// Files inside a folder of the archive are installed. A name is refused when
// it is absolute, holds a control character (a NUL among them), a lead byte
// without its second byte or one of : * ? " < > |, or has a part that is only
// dots and spaces ("..", "."), ends in a dot or a space, or is a device name
// of Windows (con, prn, aux, nul, com0 to com9, lpt0 to lpt9, conin$,
// conout$; with any extension): Windows would refuse it, read it as another
// name or open a device.
EntryTarget TargetOfEntry(const std::string& name, unsigned attributes);

// The path of TargetOfEntry for an entry that is installed; nothing otherwise.
std::optional<std::string> InstallPathOfEntry(const std::string& name, unsigned attributes);

// The last path component of the manifest's package name; nothing when that
// is empty, ".", ".." or holds a control character.
std::optional<std::string> PackageFileName(const std::string& fileName);

}  // namespace update
