#include "update/trust/manifest.h"

#include <json/reader.h>
#include <json/value.h>

#include <exception>
#include <memory>

#include "update/trust/sha256.h"

namespace update {

namespace {

constexpr int kNestingLimit = 64;

// Members the program reads as text; a manifest holding an array or an object
// in one of them cannot be shown or used, so it counts as no manifest.
constexpr const char* kTextMembers[] = {"Version", "FileName", "DownloadLink", "ChangeLog"};
constexpr char kSha256Member[] = "SHA256";
constexpr char kSizeMember[] = "Size";
constexpr char kUpdaterMember[] = "Updater";
// Digits of the largest length a package may name: far past any package, and
// well within 64 bits.
constexpr std::size_t kLongestSizeDigits = 15;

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

// A length in bytes written as decimal digits; nothing for any other text.
std::optional<std::uint64_t> ByteCount(const std::string& text) {
  if (text.empty() || text.size() > kLongestSizeDigits) return std::nullopt;
  std::uint64_t count = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    count = count * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return count;
}

// The machine's build of the updater, when every member is there and usable.
std::optional<UpdaterOffer> ParseUpdaterOffer(const Json::Value& build) {
  if (!build.isObject()) return std::nullopt;
  for (const char* key : {"Version", "DownloadLink", kSha256Member}) {
    const Json::Value* member = Member(build, key);
    if (member == nullptr || !member->isString()) return std::nullopt;
  }
  UpdaterOffer offer;
  offer.version = Text(build, "Version");
  offer.downloadLink = Text(build, "DownloadLink");
  offer.sha256 = Text(build, kSha256Member);
  const Json::Value* size = Member(build, kSizeMember);
  if (size == nullptr || !(size->isString() || size->isIntegral())) return std::nullopt;
  const std::optional<std::uint64_t> bytes = ByteCount(size->asString());
  if (offer.version.empty() || offer.downloadLink.empty() || !IsSha256Hex(offer.sha256) || !bytes ||
      *bytes == 0) {
    return std::nullopt;
  }
  offer.size = *bytes;
  return offer;
}

std::map<std::string, UpdaterOffer> ParseUpdaterOffers(const Json::Value& root) {
  std::map<std::string, UpdaterOffer> offers;
  const Json::Value* updater = Member(root, kUpdaterMember);
  if (updater == nullptr || !updater->isObject()) return offers;
  for (const std::string& machine : updater->getMemberNames()) {
    const Json::Value* build = updater->find(machine.data(), machine.data() + machine.size());
    if (build == nullptr) continue;
    if (auto offer = ParseUpdaterOffer(*build)) offers.emplace(machine, *offer);
  }
  return offers;
}

}  // namespace

std::optional<Manifest> ParseManifest(const std::string& text) {
  if (text.empty()) return std::nullopt;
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
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!HasUsableShape(root)) return std::nullopt;
  Manifest manifest;
  manifest.version = Text(root, "Version");
  manifest.fileName = Text(root, "FileName");
  manifest.downloadLink = Text(root, "DownloadLink");
  manifest.changeLog = Text(root, "ChangeLog");
  if (Member(root, kSha256Member) != nullptr) manifest.sha256 = Text(root, kSha256Member);
  if (const Json::Value* size = Member(root, kSizeMember)) {
    if (size->isString() || size->isIntegral()) manifest.size = ByteCount(size->asString());
    if (!manifest.size) return std::nullopt;
  }
  manifest.updater = ParseUpdaterOffers(root);
  return manifest;
}

}  // namespace update
