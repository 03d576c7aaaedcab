// Fetching the update manifest and its signature from the update server,
// bounded in time whatever the server does.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "update/transfer/retry.h"
#include "update/trust/manifest.h"

namespace update {

// However the server behaves, a manifest check (the manifest and its
// signature, with every retry) is over this long after it began.
inline constexpr std::chrono::seconds kManifestCheckTime{15};

// Fetches the manifest from the built-in addresses, checked against the
// built-in publisher key. Nothing when it cannot be fetched, is no usable
// manifest, or is not trusted.
std::optional<Manifest> FetchManifest();

// The addresses a manifest setting names: one, or several separated by
// spaces, in the order to ask them.
std::vector<std::string> ManifestAddresses(const std::string& setting);

// Fetches and parses the manifest at urls (see ManifestAddresses), trying
// again as retry allows when the network fails, within kManifestCheckTime
// unless retry sets its own deadline. Several addresses are asked in turn:
// the first whose manifest counts is the answer; one that fails, or whose
// manifest does not count, moves on to the next at once; each has a share of
// the time left, so a silent one leaves the next its own; and retry's
// attempts go round them all, leaving out those that answered with something
// that does not count. With a publisher key (the build setting's form, see
// manifest_signature.h) a manifest counts only when the signature at its
// address + ".sig" verifies against its exact bytes and it names its
// package's SHA256, and is then marked as signatureVerified; an empty key
// takes any manifest, unmarked and without its mirrors. The key may be two,
// separated by a comma: either one's signature counts.
std::optional<Manifest> FetchManifestFrom(const std::string& urls,
                                          const std::string& publisherKey = {},
                                          const RetryPolicy& retry = {});

}  // namespace update
