// The few file-system operations the update needs, on ANSI paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update {

// What the file system holds at a path, by its attributes: unlike
// common::FileExists, these do not ask whether the file can be opened.

// True when the path names an existing folder.
bool DirectoryExists(const std::string& path);

// Makes sure the folder and every folder above it exist: 0 when they all do at
// the end, -1 at the first one that is missing and cannot be made. "/" and "\"
// both separate; a path that begins with a separator fails at once.
int MakeDirectoryPath(const std::string& path);

// True when the path names an existing file (not a folder), whoever holds it.
bool PathIsFile(const std::string& path);

// What stands at a path; a link (reparse point) is never taken for what it
// points at.
enum class PathKind { kNothing, kFile, kFolder, kLink };
PathKind KindOfPath(const std::string& path);

struct FolderEntry {
  std::string name;
  PathKind kind;
};

// The entries directly inside a folder, in one listing; nothing when the
// folder cannot be listed to its end (missing, unreadable, or a failure
// midway), so that no caller takes part of a folder for all of it.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder);

// Renames a file or folder on the same volume; the target must not exist.
bool MovePath(const std::string& from, const std::string& to);

// The Win32 error of the last failed call on this thread, for the log.
unsigned long LastError();

// Removes an empty folder.
bool RemoveEmptyFolder(const std::string& path);

// Removes a folder with everything below it, read-only files included. A link,
// at the root or below it, goes as itself: nothing it points at is touched.
void RemoveFolderTree(const std::string& path);

// The bytes the caller may still write on the volume of an existing folder;
// nothing when that cannot be told.
std::optional<std::uint64_t> FreeBytesAt(const std::string& folder);

// The full, normalised form of a path as Windows resolves it ("." and ".."
// parts, trailing dots and spaces); nothing when it cannot be resolved.
std::optional<std::string> FullPathOf(const std::string& path);

// What tells one file or folder from every other on the system, whatever its
// name: its volume's serial number and its index there. A move within the
// volume keeps it; a folder made anew in the place of another has its own.
struct PathIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const PathIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
  bool operator!=(const PathIdentity& other) const { return !(*this == other); }
};

// The identity of what stands at a path, a link as itself; nothing when
// nothing stands there or it cannot be opened.
std::optional<PathIdentity> IdentityOf(const std::string& path);

enum class FileCheck {
  kMatches,    // the size and CRC-32 given, and written out when asked
  kDiffers,    // missing, or of another size or CRC-32
  kUndecided,  // there, but it cannot be read (another program holds it) or
               // written out
};

struct SizeAndCrc {
  std::uint64_t size;
  std::uint32_t crc;
};

// The length and CRC-32 of the file at path, read whole; nothing when it
// cannot be read.
std::optional<SizeAndCrc> SizeAndCrcOf(const std::string& path);

// Reads the file at path whole and compares it with the size and CRC-32
// given; with writeOut, one that matches is then flushed from the system's
// cache to the disk.
FileCheck CheckFile(const std::string& path, std::uint64_t size, std::uint32_t crc, bool writeOut);

// Now, as a count of 100 ns since 1601 (UTC), as Windows keeps file times.
std::uint64_t TimeNow();

// True when the system has started after the moment given (as TimeNow counts):
// whatever was written before it then reads back from the disk, not from the
// system's cache.
bool SystemStartedSince(std::uint64_t moment);

}  // namespace update
