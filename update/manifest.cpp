#include "manifest.h"

#include <json/reader.h>

#include <exception>
#include <memory>

#include "build_settings.h"
#include "diagnostic_log.h"
#include "http_request.h"

namespace {

constexpr int kNestingLimit = 64;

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
  Json::CharReaderBuilder builder;
  // A manifest is one flat object; anything nested deeper is hostile, and the
  // reader throws past its limit rather than failing.
  builder["stackLimit"] = kNestingLimit;
  // The rest as the classic reader's defaults have always read manifests.
  builder["allowTrailingCommas"] = false;
  builder["skipBom"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) {
      return Json::Value();
    }
  } catch (const std::exception&) {
    return Json::Value();
  }
  if (!HasUsableShape(root)) return Json::Value();
  return root;
}

Json::Value FetchManifestFrom(const std::string& url) {
  std::string failure;
  const std::string body = HttpGetToString(url, &failure);
  if (body.empty()) {
    LogEvent("manifest", url, failure.empty() ? "empty body" : failure);
    return Json::Value();
  }
  Json::Value manifest = ParseManifest(body);
  if (manifest.isNull()) LogEvent("manifest", url, "no usable manifest");
  return manifest;
}

Json::Value FetchManifest() { return FetchManifestFrom(kManifestUrl); }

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
