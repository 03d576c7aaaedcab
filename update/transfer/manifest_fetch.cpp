#include "update/transfer/manifest_fetch.h"

#include <algorithm>
#include <atomic>

#include "common/build_settings.h"
#include "common/diagnostic_log.h"
#include "update/transfer/download.h"
#include "update/trust/ecdsa_p256.h"
#include "update/trust/manifest_signature.h"
#include "update/trust/sha256.h"

namespace update {

namespace {

// What asking one address came to.
struct AddressAnswer {
  std::optional<Manifest> manifest;
  // Asking this address again cannot mend it: it answered, and what it
  // answered does not count.
  bool leftForGood = false;
};

AddressAnswer FetchFrom(const std::string& url, const std::string& publisherKey,
                        const RetryPolicy& retry) {
  AttemptResult last = AttemptResult::kDone;
  const auto noted = [&last](const std::string& address) {
    return [address, &last](const AttemptNote& note) {
      last = note.result;
      if (note.result != AttemptResult::kDone) {
        common::LogEvent("manifest", address, DescribeAttempt(note));
      }
    };
  };
  const auto answered = [&last] {
    return last == AttemptResult::kDone || last == AttemptResult::kFinal;
  };
  const std::string text = HttpGetToString(url, retry, noted(url), kLongestManifest);
  if (text.empty()) return {std::nullopt, answered()};
  if (publisherKey.empty()) {
    auto manifest = ParseManifest(text);
    if (!manifest) common::LogEvent("manifest", url, "no usable manifest");
    // Without a signature that vouches for the package's digest, no byte of
    // it may come from anywhere but "DownloadLink".
    if (manifest && !manifest->mirrors.empty()) {
      common::LogEvent("manifest", url, "mirrors not used: the manifest is not signed");
      manifest->mirrors.clear();
    }
    return {manifest, true};
  }
  ManifestTrust trust =
      CheckManifestSignature(text,
                             // One byte past a signature's length tells a longer one from it.
                             HttpGetToString(url + kSignatureSuffix, retry,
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
    return {std::nullopt, answered()};
  }
  if (!manifest) {
    common::LogEvent("manifest", url, "no usable manifest");
  } else {
    manifest->signatureVerified = true;
  }
  return {manifest, true};
}

}  // namespace

std::vector<std::string> ManifestAddresses(const std::string& setting) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  while ((start = setting.find_first_not_of(" \t", start)) != std::string::npos) {
    const std::size_t end = std::min(setting.find_first_of(" \t", start), setting.size());
    addresses.push_back(setting.substr(start, end - start));
    start = end;
  }
  return addresses;
}

std::optional<Manifest> FetchManifestFrom(const std::string& urls, const std::string& publisherKey,
                                          const RetryPolicy& retry) {
  static const std::atomic<bool> kNeverCancelled{false};
  const std::vector<std::string> addresses = ManifestAddresses(urls);
  RetryPolicy bounded = retry;
  if (!bounded.deadline) bounded.deadline = std::chrono::steady_clock::now() + kManifestCheckTime;
  const auto deadline = *bounded.deadline;
  // One address has retry's attempts to itself; several are asked in turn,
  // one that fails moving on to the next at once, and the rounds are retry's
  // attempts.
  const bool several = addresses.size() > 1;
  RetryPolicy eachAddress = bounded;
  RetryPolicy rounds = bounded;
  (several ? eachAddress : rounds).pauses.clear();
  std::vector<bool> left(addresses.size());
  std::optional<Manifest> manifest;
  RunAttempts(
      rounds, kNeverCancelled,
      [&](int, std::string& what) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
          if (left[i]) continue;
          // The time left is shared by the addresses still to be asked, so
          // that a silent one leaves the others theirs.
          const auto asked = static_cast<long>(std::count(left.begin() + i, left.end(), false));
          RetryPolicy slice = eachAddress;
          const auto now = std::chrono::steady_clock::now();
          slice.deadline = now + (deadline - now) / std::max(asked, 1L);
          AddressAnswer answer = FetchFrom(addresses[i], publisherKey, slice);
          if (answer.manifest) {
            if (several) common::LogEvent("manifest", addresses[i], "counts");
            manifest = std::move(answer.manifest);
            return AttemptResult::kDone;
          }
          left[i] = answer.leftForGood;
        }
        what = "no address gave a manifest that counts";
        return std::find(left.begin(), left.end(), false) == left.end() ? AttemptResult::kFinal
                                                                        : AttemptResult::kRetryable;
      },
      [&](const AttemptNote& note) {
        if (several && note.result != AttemptResult::kDone) {
          common::LogEvent("manifest", "every address", DescribeAttempt(note));
        }
      });
  return manifest;
}

std::optional<Manifest> FetchManifest() {
  return FetchManifestFrom(kManifestUrl, kManifestPublicKey);
}

}  // namespace update
