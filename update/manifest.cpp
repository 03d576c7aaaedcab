#include "update/manifest.h"

#include <json/reader.h>
#include <json/value.h>

#include "common/build_settings.h"
#include "update/download.h"
#include "update/manifest_signature.h"
#include "update/sha256.h"

namespace update {

namespace {

// Members the program reads as text; a manifest holding an array or an object
// in one of them cannot be shown or used, so it counts as no manifest.
constexpr const char* kTextMembers[] = {"Version", "FileName", "DownloadLink", "ChangeLog"};
constexpr char kSha256Member[] = "SHA256";

const Json::Value* Member(const Json::Value& root, const char* key) {
  return root.find(key, key + std::char_traits<char>::length(key));
}

bool HasUsableShape(const Json::Value& root) {
  if (!root.isObject() || root.empty()) return false;
  for (const char* key : kTextMembers) {
    const Json::Value* member = Member(root, key);
    if (member != nullptr && (member->isArray() || member->isObject())) return false;
  }
  return true;
}

// A member as text: "" when missing, null, an array or an object.
std::string Text(const Json::Value& root, const char* key) {
  const Json::Value* member = Member(root, key);
  if (member == nullptr) return {};
  switch (member->type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return member->asString();
    case Json::booleanValue:
      return member->asBool() ? "true" : "false";
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      break;
  }
  return {};
}

}  // namespace

std::optional<Manifest> ParseManifest(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(text, root, true) || !HasUsableShape(root)) return std::nullopt;
  Manifest manifest;
  manifest.version = Text(root, "Version");
  manifest.fileName = Text(root, "FileName");
  manifest.downloadLink = Text(root, "DownloadLink");
  manifest.changeLog = Text(root, "ChangeLog");
  if (Member(root, kSha256Member) != nullptr) manifest.sha256 = Text(root, kSha256Member);
  return manifest;
}

std::optional<Manifest> FetchManifestFrom(const std::string& url, const std::string& publisherKey,
                                          const RetryPolicy& retry) {
  const std::string text = HttpGetToString(url, retry);
  if (publisherKey.empty() || text.empty()) return ParseManifest(text);
  ManifestTrust trust =
      CheckManifestSignature(text, HttpGetToString(url + kSignatureSuffix, retry), publisherKey);
  std::optional<Manifest> manifest;
  if (trust == ManifestTrust::kTrusted) {
    manifest = ParseManifest(text);
    // The digest is what extends the signature to the package.
    if (manifest && !(manifest->sha256 && IsSha256Hex(*manifest->sha256))) {
      trust = ManifestTrust::kNoPackageDigest;
    }
  }
  if (trust != ManifestTrust::kTrusted) return std::nullopt;
  return manifest;
}

std::optional<Manifest> FetchManifest() {
  return FetchManifestFrom(kManifestUrl, kManifestPublicKey);
}

}  // namespace update
