// The update manifest: a small JSON object on the update server naming the
// newest addon version, its package and a change log, parsed once into a
// plain struct.
#pragma once

#include <optional>
#include <string>

namespace update {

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
};

// Fetches the manifest from the built-in address, checked against the
// built-in publisher key. Nothing when it cannot be fetched, is no usable
// manifest, or is not trusted.
std::optional<Manifest> FetchManifest();

// Fetches and parses the manifest at url. With a publisher key (the build
// setting's form, see manifest_signature.h) the manifest counts only when the
// signature at url + ".sig" verifies against its exact bytes and it names its
// package's SHA256; an empty key takes any manifest.
std::optional<Manifest> FetchManifestFrom(const std::string& url,
                                          const std::string& publisherKey = {});

// The manifest in text. Nothing when the text is empty or no JSON, its root
// is not an object or an object without members, or "Version", "FileName",
// "DownloadLink" or "ChangeLog" holds an array or an object. Comments and any
// text after the first complete value are accepted; members with other keys
// are ignored, whatever they hold.
std::optional<Manifest> ParseManifest(const std::string& text);

}  // namespace update
