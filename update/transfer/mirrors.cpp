#include "update/transfer/mirrors.h"

#include <algorithm>

#include "common/web_address.h"
#include "update/trust/sha256.h"

namespace update {

namespace {

PackageAddresses AddressesOf(const std::string& downloadLink,
                             const std::vector<std::string>& mirrors, bool digestNamed) {
  PackageAddresses result;
  result.addresses.push_back(downloadLink);
  for (const std::string& mirror : mirrors) {
    if (!digestNamed) {
      result.ignored.emplace_back(mirror, "the manifest names no SHA256 to check its bytes");
      continue;
    }
    const auto address = common::ParseWebAddress(mirror);
    if (!address) {
      result.ignored.emplace_back(mirror, "no http or https address");
      continue;
    }
    const std::string text = address->Text();
    if (std::find(result.addresses.begin(), result.addresses.end(), text) !=
        result.addresses.end()) {
      result.ignored.emplace_back(mirror, "named before");
      continue;
    }
    if (result.addresses.size() == kMostPackageAddresses) {
      result.ignored.emplace_back(mirror, "past the " + std::to_string(kMostPackageAddresses) +
                                              " addresses a package may have");
      continue;
    }
    result.addresses.push_back(text);
  }
  return result;
}

}  // namespace

PackageAddresses PackageAddressesOf(const Manifest& manifest) {
  return AddressesOf(manifest.downloadLink, manifest.mirrors,
                     manifest.sha256 && IsSha256Hex(*manifest.sha256));
}

PackageAddresses PackageAddressesOf(const UpdaterOffer& offer) {
  return AddressesOf(offer.downloadLink, offer.mirrors, IsSha256Hex(offer.sha256));
}

AddressChoice::AddressChoice(std::size_t addresses) : addresses_(addresses) {}

bool AddressChoice::exploring() const {
  return addresses_.size() > 1 &&
         std::any_of(addresses_.begin(), addresses_.end(),
                     [](const Address& a) { return a.standing == Standing::kUntried; });
}

std::optional<std::size_t> AddressChoice::Next() const {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    const Address& address = addresses_[i];
    if (address.standing == Standing::kUntried) return i;
    if (address.standing != Standing::kTried) continue;
    if (!best || address.rate > addresses_[*best].rate) best = i;
  }
  return best;
}

void AddressChoice::Tried(std::size_t address, const AttemptSeen& seen) {
  Address& tried = addresses_[address];
  if (tried.standing == Standing::kLeft || tried.standing == Standing::kDisagreed) return;
  const double seconds = std::max(seen.took.count(), std::chrono::milliseconds::rep{1}) / 1000.0;
  tried.rate = static_cast<double>(seen.bytes) / seconds;
  tried.standing = seen.leftForGood ? Standing::kLeft : Standing::kTried;
}

void AddressChoice::Disagreed(std::size_t address) {
  addresses_[address].standing = Standing::kDisagreed;
  addresses_[address].rate = 0;
}

void AddressChoice::FileRefused(const std::vector<std::size_t>& writers) {
  for (Address& address : addresses_) {
    if (address.standing == Standing::kDisagreed) address.standing = Standing::kTried;
  }
  for (const std::size_t writer : writers) addresses_[writer].standing = Standing::kLeft;
}

}  // namespace update
