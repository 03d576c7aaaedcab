// The addresses of one package, and which of them a download asks next, from
// what each attempt there saw. Any byte may come from any address: the
// package's SHA256 checks the finished file whatever served each part.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/trust/manifest.h"

namespace update {

// "DownloadLink" and at most this many mirrors in all: each address that
// does not keep up the switch rate costs the player one switch (retry.h).
inline constexpr std::size_t kMostPackageAddresses = 8;

struct PackageAddresses {
  // "DownloadLink" first, then the usable mirrors in the manifest's order.
  std::vector<std::string> addresses;
  // The mirrors not used, each with why, for the log.
  std::vector<std::pair<std::string, std::string>> ignored;
};

// The addresses to fetch the manifest's package from. Mirrors are used only
// when the manifest names the package's digest, in their web addresses'
// normal form; one that is no http or https address, repeats an earlier
// address or comes past kMostPackageAddresses is ignored.
PackageAddresses PackageAddressesOf(const Manifest& manifest);
// The same for a build of the updater the manifest offers.
PackageAddresses PackageAddressesOf(const UpdaterOffer& offer);

// How one attempt at an address went.
struct AttemptSeen {
  std::uint64_t bytes = 0;  // of the body, written into the file
  std::chrono::milliseconds took{0};
  // Asking there again cannot mend it (a 404, a file of another length).
  bool leftForGood = false;
};

// The choice of the next address. While some address has not had an
// attempt, the next attempt goes to the first of them, held to the switch
// rate; after that, to the one whose last attempt brought bytes fastest.
// With one address there is no choice: every attempt goes there.
class AddressChoice {
 public:
  explicit AddressChoice(std::size_t addresses);

  // Some address has not had its first attempt yet, and the file has more
  // than one address to come from.
  bool exploring() const;
  // Where the next attempt goes; nothing once every address has been left.
  std::optional<std::size_t> Next() const;

  void Tried(std::size_t address, const AttemptSeen& seen);
  // The address served bytes other than the file's where they overlap: it is
  // left, unless the file itself turns out to be wrong.
  void Disagreed(std::size_t address);
  // The finished file does not have the package's digest: the addresses that
  // wrote into it are left for good, and those left only for disagreeing with
  // it may serve again. The file starts over.
  void FileRefused(const std::vector<std::size_t>& writers);

 private:
  enum class Standing { kUntried, kTried, kLeft, kDisagreed };
  struct Address {
    Standing standing = Standing::kUntried;
    // Bytes a second of its last attempt brought.
    double rate = 0;
  };

  std::vector<Address> addresses_;
};

}  // namespace update
