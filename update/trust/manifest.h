// Deciding what to trust: the update manifest, a small JSON object on the
// update server naming the newest addon version, its package and a change log,
// parsed once into a plain struct; its signature and the package's digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace update {

// A manifest is a few KiB of text; no more is ever read (tools/publish refuses
// to write a longer one).
inline constexpr std::size_t kLongestManifest = 1024 * 1024;
// An addon package is a few MiB: a manifest that names a longer one is not
// used, and a download whose length nobody named beforehand never writes more
// than this, whatever the server sends.
inline constexpr std::uint64_t kLongestPackage = 1024ull * 1024 * 1024;

// One entry of "Deltas": a delta that builds this release from the installed
// files of the release "From", downloaded whole from its link. Its digest and
// length come from the signed manifest, like the package's.
struct ManifestDelta {
  std::string from;          // "From"
  std::string downloadLink;  // "DownloadLink"
  std::string sha256;        // "SHA256", 64 hexadecimal digits
  std::uint64_t size = 0;    // "Size", at most kLongestPackage
};

// One build of the updater program itself, as a manifest offers it.
struct UpdaterOffer {
  std::string version;       // "Version": compared with the running one's
  std::string downloadLink;  // "DownloadLink"
  std::string sha256;        // "SHA256": 64 hexadecimal digits
  std::uint64_t size = 0;    // "Size": its length in bytes, at most kLongestPackage
  // "Mirrors": further addresses of the same file, as the manifest's own.
  std::vector<std::string> mirrors;
};

// The members the program reads, each as text: a JSON string as decoded, a
// number as the JSON library writes it, "true" or "false"; a missing member
// or null is the empty text.
struct Manifest {
  std::string version;       // "Version"
  std::string fileName;      // "FileName"
  std::string downloadLink;  // "DownloadLink"
  std::string changeLog;     // "ChangeLog"
  // "SHA256", when the manifest has that member at all: the package's
  // expected digest. A member that is no digest fails the package's check.
  std::optional<std::string> sha256;
  // "Size", when the manifest has that member: the package's length in
  // bytes, at most kLongestPackage, which the download holds the server to.
  std::optional<std::uint64_t> size;
  // "Mirrors": further addresses of the same package (the same bytes, SHA256
  // and Size), in the order to try them after "DownloadLink"; as written,
  // whether or not each is a web address.
  std::vector<std::string> mirrors;
  // "Deltas", an array of objects: those whose "From" and "DownloadLink" are
  // text and whose "SHA256" and "Size" are usable. The package is always
  // there to fall back on, so nothing else in the member is a reason to
  // refuse the manifest.
  std::vector<ManifestDelta> deltas;
  // "Updater": the builds of the updater program on offer, keyed by the
  // machine each runs on ("i686", "x86_64"). A build that lacks one of its
  // four members, or holds one that cannot be used, is left out; whatever
  // "Updater" holds, the addon's members count as they are.
  std::map<std::string, UpdaterOffer> updater;
  // Set by the fetch, never by the text: the manifest's signature verified
  // against a built-in key. Only such a manifest may replace the program.
  bool signatureVerified = false;
};

// The manifest in text. Nothing when the text is empty or no JSON, its root
// is not an object or an object without members, or "Version", "FileName",
// "DownloadLink" or "ChangeLog" holds an array or an object, "Size" is
// present and no whole number of bytes (decimal digits, as text or as a
// number) up to kLongestPackage, or "Mirrors" is present and not an array of
// texts. Comments and any text after the first complete value are accepted;
// members with other keys are ignored, whatever they hold.
std::optional<Manifest> ParseManifest(const std::string& text);

}  // namespace update
