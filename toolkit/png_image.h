// PNG images of the kind the skin holds (8 bits a channel, RGB or RGBA, not
// interlaced), decoded with zlib straight into premultiplied pixels. Under
// Wine the platform's codecs take several times as long for the same images,
// and the window's first frame waits for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace toolkit {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied 0xAARRGGBB, top row first
};

// Nothing for a damaged image or one of another kind (palette, 16 bits,
// interlaced, transparency key, gamma or colour profile), which the caller
// leaves to the platform's codecs.
std::optional<PngImage> DecodePng(std::string_view bytes);

}  // namespace toolkit
