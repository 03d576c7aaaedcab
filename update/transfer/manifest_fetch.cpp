#include "update/transfer/manifest_fetch.h"

#include "common/build_settings.h"
#include "common/diagnostic_log.h"
#include "update/transfer/download.h"
#include "update/trust/ecdsa_p256.h"
#include "update/trust/manifest_signature.h"
#include "update/trust/sha256.h"

namespace update {

std::optional<Manifest> FetchManifestFrom(const std::string& url, const std::string& publisherKey,
                                          const RetryPolicy& retry) {
  const auto noted = [](const std::string& address) {
    return [address](const AttemptNote& note) {
      if (note.result != AttemptResult::kDone) {
        common::LogEvent("manifest", address, DescribeAttempt(note));
      }
    };
  };
  RetryPolicy bounded = retry;
  if (!bounded.deadline) bounded.deadline = std::chrono::steady_clock::now() + kManifestCheckTime;
  const std::string text = HttpGetToString(url, bounded, noted(url), kLongestManifest);
  if (text.empty()) return std::nullopt;
  if (publisherKey.empty()) {
    auto manifest = ParseManifest(text);
    if (!manifest) common::LogEvent("manifest", url, "no usable manifest");
    return manifest;
  }
  ManifestTrust trust =
      CheckManifestSignature(text,
                             // One byte past a signature's length tells a longer one from it.
                             HttpGetToString(url + kSignatureSuffix, bounded,
                                             noted(url + kSignatureSuffix), kP256SignatureSize + 1),
                             publisherKey);
  std::optional<Manifest> manifest;
  if (trust == ManifestTrust::kTrusted) {
    manifest = ParseManifest(text);
    // The digest is what extends the signature to the package.
    if (manifest && !(manifest->sha256 && IsSha256Hex(*manifest->sha256))) {
      trust = ManifestTrust::kNoPackageDigest;
    }
  }
  if (trust != ManifestTrust::kTrusted) {
    common::LogEvent("manifest", url, ManifestTrustText(trust));
    return std::nullopt;
  }
  if (!manifest) {
    common::LogEvent("manifest", url, "no usable manifest");
  } else {
    manifest->signatureVerified = true;
  }
  return manifest;
}

std::optional<Manifest> FetchManifest() {
  return FetchManifestFrom(kManifestUrl, kManifestPublicKey);
}

}  // namespace update
