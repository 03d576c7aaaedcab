// Fetching the update manifest and its signature from the update server,
// bounded in time whatever the server does.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "update/transfer/retry.h"
#include "update/trust/manifest.h"

namespace update {

// However the server behaves, a manifest check (the manifest and its
// signature, with every retry) is over this long after it began.
inline constexpr std::chrono::seconds kManifestCheckTime{15};

// Fetches the manifest from the built-in address, checked against the
// built-in publisher key. Nothing when it cannot be fetched, is no usable
// manifest, or is not trusted.
std::optional<Manifest> FetchManifest();

// Fetches and parses the manifest at url, trying each request again as retry
// allows when the network fails, within kManifestCheckTime unless retry sets
// its own deadline. With a publisher key (the build setting's
// form, see manifest_signature.h) the manifest counts only when the signature
// at url + ".sig" verifies against its exact bytes and it names its package's
// SHA256, and is marked as signatureVerified; an empty key takes any manifest,
// unmarked. The key may be two, separated by a comma: either one's signature
// counts.
std::optional<Manifest> FetchManifestFrom(const std::string& url,
                                          const std::string& publisherKey = {},
                                          const RetryPolicy& retry = {});

}  // namespace update
