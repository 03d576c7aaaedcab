// Any manifest body gives a manifest or none, never an exception (an escaping
// one ends the target), and the same body always gives the same manifest.
#include <cstdlib>
#include <string>

#include "update/trust/manifest.h"

using namespace update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::optional<Manifest> manifest = ParseManifest(body);
  const std::optional<Manifest> again = ParseManifest(body);
  if (manifest.has_value() != again.has_value()) std::abort();
  if (!manifest) return 0;
  if (manifest->version != again->version || manifest->fileName != again->fileName ||
      manifest->downloadLink != again->downloadLink || manifest->changeLog != again->changeLog ||
      manifest->sha256 != again->sha256 || manifest->deltas.size() != again->deltas.size() ||
      manifest->updater.size() != again->updater.size()) {
    std::abort();
  }
  for (const auto& [machine, offer] : manifest->updater) {
    const auto other = again->updater.find(machine);
    if (other == again->updater.end() || offer.version != other->second.version ||
        offer.downloadLink != other->second.downloadLink || offer.sha256 != other->second.sha256 ||
        offer.size != other->second.size || offer.mirrors != other->second.mirrors ||
        offer.size == 0 || offer.sha256.size() != 64) {
      std::abort();
    }
  }
  return 0;
}
