#include "update/trust/manifest.h"

#include <json/reader.h>
#include <json/value.h>

#include <exception>
#include <memory>
#include <utility>

#include "update/trust/sha256.h"

namespace update {

namespace {

constexpr int kNestingLimit = 64;

// Members the program reads as text; a manifest holding an array or an object
// in one of them cannot be shown or used, so it counts as no manifest.
constexpr const char* kTextMembers[] = {"Version", "FileName", "DownloadLink", "ChangeLog"};
constexpr char kSha256Member[] = "SHA256";
constexpr char kSizeMember[] = "Size";
constexpr char kMirrorsMember[] = "Mirrors";
constexpr char kDeltasMember[] = "Deltas";
constexpr char kUpdaterMember[] = "Updater";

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

// A package's length in bytes written as decimal digits; nothing for any other
// text, or a length past the longest package.
std::optional<std::uint64_t> PackageLength(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t count = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // Stopped past the longest, far below where 64 bits would overflow.
    count = count * 10 + static_cast<std::uint64_t>(digit - '0');
    if (count > kLongestPackage) return std::nullopt;
  }
  return count;
}

// The texts of an array of texts; nothing for anything else.
std::optional<std::vector<std::string>> Texts(const Json::Value& member) {
  if (!member.isArray()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json::Value& element : member) {
    if (!element.isString()) return std::nullopt;
    texts.push_back(element.asString());
  }
  return texts;
}

std::optional<std::string> StringMember(const Json::Value& object, const char* key) {
  const Json::Value* member = Member(object, key);
  if (member == nullptr || !member->isString()) return std::nullopt;
  return member->asString();
}

std::vector<ManifestDelta> Deltas(const Json::Value& root) {
  std::vector<ManifestDelta> deltas;
  const Json::Value* listed = Member(root, kDeltasMember);
  if (listed == nullptr || !listed->isArray()) return deltas;
  for (const Json::Value& entry : *listed) {
    if (!entry.isObject()) continue;
    const auto from = StringMember(entry, "From");
    const auto link = StringMember(entry, "DownloadLink");
    const auto sha256 = StringMember(entry, kSha256Member);
    const Json::Value* size = Member(entry, kSizeMember);
    if (!from || !link || !sha256 || !IsSha256Hex(*sha256) || size == nullptr ||
        !(size->isString() || size->isIntegral())) {
      continue;
    }
    const auto length = PackageLength(size->asString());
    if (!length) continue;
    deltas.push_back(ManifestDelta{*from, *link, *sha256, *length});
  }
  return deltas;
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
  const std::optional<std::uint64_t> bytes = PackageLength(size->asString());
  if (offer.version.empty() || offer.downloadLink.empty() || !IsSha256Hex(offer.sha256) || !bytes ||
      *bytes == 0) {
    return std::nullopt;
  }
  offer.size = *bytes;
  if (const Json::Value* mirrors = Member(build, kMirrorsMember)) {
    auto texts = Texts(*mirrors);
    if (!texts) return std::nullopt;
    offer.mirrors = std::move(*texts);
  }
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
    if (size->isString() || size->isIntegral()) manifest.size = PackageLength(size->asString());
    if (!manifest.size) return std::nullopt;
  }
  if (const Json::Value* mirrors = Member(root, kMirrorsMember)) {
    auto texts = Texts(*mirrors);
    if (!texts) return std::nullopt;
    manifest.mirrors = std::move(*texts);
  }
  manifest.deltas = Deltas(root);
  manifest.updater = ParseUpdaterOffers(root);
  return manifest;
}

}  // namespace update
