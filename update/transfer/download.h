// Downloads over an unsteady network: bounded retries, stalls counted as
// failures, and a broken package download resumed where that is safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "update/transfer/retry.h"
#include "update/trust/manifest.h"
#include "update/trust/sha256_while_written.h"

namespace update {

enum class DownloadResult { kComplete, kFailed, kCancelled };

// Told the bytes received so far and the file's length (0 when the response
// sent none; the total then arrives once, when the body has ended). Within
// one attempt the figures only grow; an attempt that starts over starts at 0.
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t length)>;

struct DownloadOptions {
  DownloadProgress progress;
  // Hears how each attempt ended.
  std::function<void(const AttemptNote&)> noted;
  RetryPolicy retry;
  // The caller checks the finished file's SHA256, so a resume may also be
  // validated by the weaker Last-Modified.
  bool digestChecked = false;
  // When set, the file's bytes are hashed here as they are written, whatever
  // the attempts took: a resumed attempt goes on with the kept bytes, one that
  // starts the file over starts the digest over. After a complete download
  // its Digest is the file's; after any other outcome it is stopped.
  Sha256WhileWritten* sha256 = nullptr;
  // The file's length, when it is known beforehand (the manifest names it):
  // an answer of another length fails for good, and no byte past it is
  // written. Without it, no more than longest bytes are.
  std::optional<std::uint64_t> length;
  std::uint64_t longest = kLongestPackage;
  // Further addresses of the same file (update/transfer/mirrors.h), used only
  // with sha256 and expectedSha256, the digest the file must have: only it
  // makes a byte from any of them safe.
  std::vector<std::string> mirrors;
  std::string expectedSha256;
};

// GETs url into a new file at path, trying again as retry allows. An attempt
// that breaks keeps what it wrote, and the next asks for the rest with a
// validated range request; whatever the server answers that does not continue
// exactly the same file starts the file over. Complete only for the whole
// body (as long as its Content-Length, when it sent one) in the file; on any
// other outcome no file is left at path. A body slower than retry's least
// rate fails the attempt like a stall. Raising cancel, from any thread, ends
// the download soon, a blocked read or a pause between attempts included.
//
// With mirrors, the first attempt at each address in turn is held to retry's
// switch rate: one that fails, or brings less (nothing for a window
// included), leaves its bytes in the file and the next address goes on from
// them with a range request, serving the last bytes kept again first, which
// must be the file's. Once every address has been tried, the attempts that
// retry allows go each to the address whose last attempt was fastest; one
// that an address fails for good (a 404, another length) goes to another.
// A finished file without expectedSha256 leaves the addresses that wrote it
// and starts over from one left; with none left it stays, for the caller's
// check to refuse. Each note names the address it asked.
DownloadResult HttpDownloadToFile(const std::string& url, const std::string& path,
                                  const DownloadOptions& options, const std::atomic<bool>& cancel);

// The body of a successful (200) response, tried again as retry allows; the
// empty text when every attempt failed, the answer is another status, or its
// body is longer than longestBody (which is all that is ever held of it).
std::string HttpGetToString(const std::string& url, const RetryPolicy& retry = {},
                            const std::function<void(const AttemptNote&)>& noted = {},
                            std::size_t longestBody = std::numeric_limits<std::size_t>::max());

}  // namespace update
