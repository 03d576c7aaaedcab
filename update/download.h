// Downloads one address into a file, with progress and a way to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace update {

enum class DownloadResult { kComplete, kFailed, kCancelled };

// Told the bytes received so far and the response's Content-Length (0 when it
// sent none; the total then arrives once, when the body has ended).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t length)>;

// GETs url into a new file at path, 1023 bytes at a time. Complete only for
// status 200 with the whole body (as long as its Content-Length, when it sent
// one) written to the file; on any other outcome no file is left at path.
// Raising cancel, from any thread, ends the download soon, even a blocked read.
DownloadResult HttpDownloadToFile(const std::string& url, const std::string& path,
                                  const DownloadProgress& progress,
                                  const std::atomic<bool>& cancel);

}  // namespace update
