// Decoding the zstd frames of a delta in bounded memory, whatever the frames
// declare.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace update {

// No frame may need a window past this, nor a patch a base past it: zstd's
// decoder then holds at most this much of the output, the caller the base,
// and a 32-bit process never more than twice this and a few hundred KiB.
inline constexpr std::size_t kLargestZstdWindow = 64 * 1024 * 1024;

// One zstd frame, fed in pieces as it is read, the bytes it decodes to handed
// on as they come out. A patch decodes against its base: the bytes the patch
// was made against, as zstd's prefix.
class ZstdFrameDecoder {
 public:
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  // base, when given, must stay as it is until the decoder goes.
  explicit ZstdFrameDecoder(const std::string* base = nullptr);
  ~ZstdFrameDecoder();
  ZstdFrameDecoder(const ZstdFrameDecoder&) = delete;
  ZstdFrameDecoder& operator=(const ZstdFrameDecoder&) = delete;

  // Decodes the next piece into sink. False, for good, when the bytes are no
  // zstd frame (or more than one), the frame needs a window past
  // kLargestZstdWindow or another base, or sink returns false.
  bool Feed(const char* data, std::size_t size, const Sink& sink);
  // True once one whole frame has been fed and decoded, and nothing failed.
  bool Finished() const { return finished_ && !failed_; }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace update
