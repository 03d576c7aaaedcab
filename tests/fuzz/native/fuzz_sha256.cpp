// Hashing in pieces gives the one-shot digest: 64 lower-case hex digits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "update/sha256.h"

using namespace update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string whole = Sha256Hex(bytes);
  if (!IsSha256Hex(whole)) std::abort();
  // Checked separately, so lower case is required whatever IsSha256Hex accepts.
  for (const char c : whole) {
    if (c >= 'A' && c <= 'F') std::abort();
  }
  FuzzedDataProvider cuts(data, size);
  Sha256 pieces;
  for (std::size_t done = 0; done < size;) {
    // At least 1 byte moves the loop on, and at most what is left ends it exactly at size. Once
    // the provider runs out it returns 1.
    const std::size_t piece = cuts.ConsumeIntegralInRange<std::size_t>(1, size - done);
    pieces.Update(data + done, piece);
    done += piece;
  }
  if (pieces.FinishHex() != whole) std::abort();
  return 0;
}
