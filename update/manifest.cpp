#include "manifest.h"

#include <json/reader.h>

#include "build_settings.h"
#include "http_request.h"
#include "manifest_signature.h"
#include "sha256.h"

namespace {

// Members the program reads as text; a manifest holding an array or an object
// in one of them cannot be shown or used, so it counts as no manifest.
constexpr const char* kTextMembers[] = {"Version", "FileName", "DownloadLink", "ChangeLog"};

bool HasUsableShape(const Json::Value& root) {
  if (!root.isObject()) return false;
  for (const char* key : kTextMembers) {
    const Json::Value* member = root.find(key, key + std::char_traits<char>::length(key));
    if (member != nullptr && (member->isArray() || member->isObject())) return false;
  }
  return true;
}

}  // namespace

Json::Value ParseManifest(const std::string& text) {
  if (text.empty()) return Json::Value();
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(text, root, true) || !HasUsableShape(root)) return Json::Value();
  return root;
}

Json::Value FetchManifestFrom(const std::string& url, const std::string& publisherKey) {
  const std::string text = HttpGetToString(url);
  if (publisherKey.empty() || text.empty()) return ParseManifest(text);
  ManifestTrust trust =
      CheckManifestSignature(text, HttpGetToString(url + kSignatureSuffix), publisherKey);
  Json::Value manifest;
  if (trust == ManifestTrust::kTrusted) {
    manifest = ParseManifest(text);
    // The digest is what extends the signature to the package.
    if (!manifest.isNull() && !IsSha256Hex(ManifestText(manifest, "SHA256"))) {
      trust = ManifestTrust::kNoPackageDigest;
    }
  }
  if (trust != ManifestTrust::kTrusted) return Json::Value();
  return manifest;
}

Json::Value FetchManifest() { return FetchManifestFrom(kManifestUrl, kManifestPublicKey); }

std::string ManifestText(const Json::Value& manifest, const char* key) {
  if (!manifest.isObject()) return {};
  const Json::Value& member = manifest[key];
  switch (member.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return member.asString();
    case Json::booleanValue:
      return member.asBool() ? "true" : "false";
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      break;
  }
  return {};
}
