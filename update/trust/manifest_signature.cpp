#include "update/trust/manifest_signature.h"

#include "update/trust/ecdsa_p256.h"

namespace update {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUncompressedPointTag[] = "04";

}  // namespace

std::optional<std::string> ParsePublisherKey(const std::string& hex) {
  if (hex.size() != 2 + 2 * kP256PublicKeySize || hex.compare(0, 2, kUncompressedPointTag) != 0) {
    return std::nullopt;
  }
  std::string key;
  for (std::size_t i = 2; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key += static_cast<char>(high * 16 + low);
  }
  return key;
}

std::optional<std::vector<std::string>> ParsePublisherKeys(const std::string& setting) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = setting.find(kPublisherKeySeparator, start);
    const auto key = ParsePublisherKey(setting.substr(start, end - start));
    if (!key) return std::nullopt;
    keys.push_back(*key);
    if (end == std::string::npos) return keys;
    start = end + 1;
  }
}

ManifestTrust CheckManifestSignature(const std::string& manifest, const std::string& signature,
                                     const std::string& publisherKeys) {
  const auto keys = ParsePublisherKeys(publisherKeys);
  if (!keys) return ManifestTrust::kUnusableKey;
  if (signature.empty()) return ManifestTrust::kNoSignature;
  if (signature.size() != kP256SignatureSize) return ManifestTrust::kMalformedSignature;
  for (const std::string& key : *keys) {
    if (VerifyEcdsaP256Sha256(key, manifest, signature)) return ManifestTrust::kTrusted;
  }
  return ManifestTrust::kWrongSignature;
}

const char* ManifestTrustText(ManifestTrust trust) {
  switch (trust) {
    case ManifestTrust::kTrusted:
      return "manifest signature verified";
    case ManifestTrust::kNoSignature:
      return "manifest signature missing";
    case ManifestTrust::kMalformedSignature:
      return "manifest signature malformed (not 64 bytes)";
    case ManifestTrust::kWrongSignature:
      return "manifest signature does not verify";
    case ManifestTrust::kNoPackageDigest:
      return "signed manifest names no SHA256 of its package";
    case ManifestTrust::kUnusableKey:
      return "built-in manifest key unusable";
  }
  return "";
}

}  // namespace update
