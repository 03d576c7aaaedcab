#include "update/install/zstd_frame.h"

#include <zstd.h>

#include <vector>

namespace update {

namespace {

constexpr int kLargestWindowLog = 26;
static_assert(std::size_t{1} << kLargestWindowLog == kLargestZstdWindow);

struct ContextDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

struct ZstdFrameDecoder::Context {
  std::unique_ptr<ZSTD_DCtx, ContextDeleter> decoder{ZSTD_createDCtx()};
  std::vector<char> out = std::vector<char>(ZSTD_DStreamOutSize());
};

ZstdFrameDecoder::ZstdFrameDecoder(const std::string* base) : context_(new Context) {
  ZSTD_DCtx* decoder = context_->decoder.get();
  failed_ =
      decoder == nullptr ||
      ZSTD_isError(ZSTD_DCtx_setParameter(decoder, ZSTD_d_windowLogMax, kLargestWindowLog)) ||
      (base != nullptr && (base->size() > kLargestZstdWindow ||
                           ZSTD_isError(ZSTD_DCtx_refPrefix(decoder, base->data(), base->size()))));
}

ZstdFrameDecoder::~ZstdFrameDecoder() = default;

bool ZstdFrameDecoder::Feed(const char* data, std::size_t size, const Sink& sink) {
  if (failed_) return false;
  ZSTD_inBuffer in{data, size, 0};
  for (;;) {
    // The prefix is the first frame's alone: a second frame would decode
    // against nothing, and is no delta's.
    if (finished_) return in.pos == in.size || !(failed_ = true);
    ZSTD_outBuffer out{context_->out.data(), context_->out.size(), 0};
    const std::size_t left = ZSTD_decompressStream(context_->decoder.get(), &out, &in);
    if (ZSTD_isError(left) || (out.pos > 0 && !sink(context_->out.data(), out.pos))) {
      failed_ = true;
      return false;
    }
    // 0 once the frame's last byte is out; a full buffer may hold back more.
    if (left == 0) {
      finished_ = true;
    } else if (in.pos == in.size && out.pos < out.size) {
      return true;
    }
  }
}

}  // namespace update
