// Any manifest body gives a manifest or none, never an exception; a manifest
// is an object whose read members are text.
#include <cstdlib>
#include <string>

#include "manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const Json::Value manifest = ParseManifest(body);
  if (manifest.isNull()) return 0;
  if (!manifest.isObject()) std::abort();
  for (const char* key : {"Version", "FileName", "DownloadLink", "ChangeLog", "SHA256", "x"}) {
    const std::string text = ManifestText(manifest, key);
    if (!manifest.isMember(key) && !text.empty()) std::abort();
  }
  return 0;
}
