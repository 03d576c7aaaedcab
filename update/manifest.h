// The update manifest: a small JSON object on the update server naming the
// newest addon version, its package and a change log, parsed once into a
// plain struct.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "update/retry.h"

namespace update {

// A manifest is a few KiB of text; no more is ever read (tools/publish refuses
// to write a longer one).
inline constexpr std::size_t kLongestManifest = 1024 * 1024;
// However the server behaves, a manifest check (the manifest and its
// signature, with every retry) is over this long after it began.
inline constexpr std::chrono::seconds kManifestCheckTime{15};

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
  // bytes, which the download holds the server to.
  std::optional<std::uint64_t> size;
};

// Fetches the manifest from the built-in address, checked against the
// built-in publisher key. Nothing when it cannot be fetched, is no usable
// manifest, or is not trusted.
std::optional<Manifest> FetchManifest();

// Fetches and parses the manifest at url, trying each request again as retry
// allows when the network fails, within kManifestCheckTime unless retry sets
// its own deadline. With a publisher key (the build setting's
// form, see manifest_signature.h) the manifest counts only when the signature
// at url + ".sig" verifies against its exact bytes and it names its package's
// SHA256; an empty key takes any manifest.
std::optional<Manifest> FetchManifestFrom(const std::string& url,
                                          const std::string& publisherKey = {},
                                          const RetryPolicy& retry = {});

// The manifest in text. Nothing when the text is empty or no JSON, its root
// is not an object or an object without members, or "Version", "FileName",
// "DownloadLink" or "ChangeLog" holds an array or an object, or "Size" is
// present and no whole number of bytes (decimal digits, as text or as a
// number). Comments and any
// text after the first complete value are accepted; members with other keys
// are ignored, whatever they hold.
std::optional<Manifest> ParseManifest(const std::string& text);

}  // namespace update
