// Any bytes give either nothing or an image whose pixels fill its size and are
// premultiplied: no channel above its alpha.
#include <cstdlib>
#include <string_view>

#include "toolkit/png_image.h"

using namespace toolkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<PngImage> image =
      DecodePng(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0) std::abort();
  if (image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) std::abort();
  for (const std::uint32_t pixel : image->pixels) {
    const std::uint32_t alpha = pixel >> 24;
    if (((pixel >> 16) & 0xFF) > alpha || ((pixel >> 8) & 0xFF) > alpha || (pixel & 0xFF) > alpha)
      std::abort();
  }
  return 0;
}
