// Whether a manifest comes from the publisher: a detached signature of its
// exact bytes, served beside it as version.txt.sig, checked against the
// public keys the program was built with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace update {

inline constexpr char kSignatureSuffix[] = ".sig";

enum class ManifestTrust {
  kTrusted,
  kNoSignature,         // nothing could be fetched from the signature's address
  kMalformedSignature,  // not the 64 bytes r || s
  kWrongSignature,      // does not verify: another key, or changed bytes
  kNoPackageDigest,     // signed, but without the package's SHA256 the package is not covered
  kUnusableKey,         // a built-in key is not 04 and 128 hexadecimal digits
};

// Between the keys of the build setting: the current key and the next one, so
// that the publisher can move to a new key without stranding a player.
inline constexpr char kPublisherKeySeparator = ',';

// The publisher key of the build setting: 130 hexadecimal digits, the
// uncompressed point 04 || X || Y. Gives X || Y, or nothing when the text is
// not such a key.
std::optional<std::string> ParsePublisherKey(const std::string& hex);

// The whole build setting: one key, or several separated by
// kPublisherKeySeparator. Gives each key's X || Y in order, or nothing when
// any part is no key (an empty setting included).
std::optional<std::vector<std::string>> ParsePublisherKeys(const std::string& setting);

// Checks signature against the manifest's exact bytes: trusted when it
// verifies against any of the setting's keys. Whether the manifest names its
// package's digest is the caller's check, after parsing.
ManifestTrust CheckManifestSignature(const std::string& manifest, const std::string& signature,
                                     const std::string& publisherKeys);

// A few words for the log.
const char* ManifestTrustText(ManifestTrust trust);

}  // namespace update
