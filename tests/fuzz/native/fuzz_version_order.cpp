// The version order is a strict order: irreflexive, asymmetric, transitive.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "common/version_order.h"

using namespace common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string a = input.ConsumeRandomLengthString(64);
  const std::string b = input.ConsumeRandomLengthString(64);
  const std::string c = input.ConsumeRemainingBytesAsString();
  // IsNewerVersion(x, y) reads "y sorts after x".
  for (const std::string* x : {&a, &b, &c}) {
    if (IsNewerVersion(*x, *x)) std::abort();
  }
  if (IsNewerVersion(a, b) && IsNewerVersion(b, a)) std::abort();
  if (IsNewerVersion(a, b) && IsNewerVersion(b, c) && !IsNewerVersion(a, c)) std::abort();
  if (IsNewerVersion(c, b) && IsNewerVersion(b, a) && !IsNewerVersion(c, a)) std::abort();
  return 0;
}
