// The SHA-256 of a file taken from the bytes its writer hands over as it
// writes them, so that the digest is ready the moment the file is whole. The
// hashing runs at over a GB/s on the CPU's SHA extensions, and at several
// hundred MB/s without them, far ahead of any download.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "update/trust/sha256.h"

namespace update {

class Sha256WhileWritten {
 public:
  // Starts over: the writer has just made the file empty.
  void Restart();
  // The writer appended these bytes to the file.
  void Written(const void* data, std::size_t size);
  // The file is whole.
  void Complete();
  // Ends the hashing: no digest follows until the next start.
  void Stop();
  // The digest of the whole file as 64 lower-case hexadecimal digits; empty
  // unless the file was completed since the last start, and not stopped.
  const std::string& Digest() const { return digest_; }

 private:
  std::unique_ptr<Sha256> hash_;
  std::string digest_;
};

}  // namespace update
