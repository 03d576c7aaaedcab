#include "toolkit/png_image.h"

#include <zlib.h>

#include <string>
#include <utility>

namespace toolkit {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// A skin image is at most a screen's size; this keeps the sizes far from
// overflowing.
constexpr std::uint32_t kLargestSide = 16384;
constexpr int kHeaderSize = 13;

std::uint32_t ReadBigEndian(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Chunks that change what the pixels mean; images with them go elsewhere.
bool ChangesColours(std::string_view type) {
  return type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "iCCP" ||
         type == "sBIT";
}

// The image data inflated one row at a time: only two rows are held besides
// the pixels. A whole inflated image beside them cost the background image
// more in fresh memory pages than in decoding.
class RowInflater {
 public:
  explicit RowInflater(const std::string& compressed) {
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    m_stream.avail_in = static_cast<uInt>(compressed.size());
    m_ready = inflateInit(&m_stream) == Z_OK;
  }
  ~RowInflater() {
    if (m_ready) inflateEnd(&m_stream);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  // Fills the row; false when the data ends or is damaged first.
  bool Next(unsigned char* row, std::size_t size) {
    if (!m_ready) return false;
    m_stream.next_out = row;
    m_stream.avail_out = static_cast<uInt>(size);
    while (m_stream.avail_out > 0) {
      const int status = inflate(&m_stream, Z_NO_FLUSH);
      if (status == Z_STREAM_END) return m_stream.avail_out == 0;
      if (status != Z_OK) return false;
    }
    return true;
  }

  // True when the data ends, checksum and all, with nothing more inflated.
  bool Finish() {
    if (!m_ready) return false;
    unsigned char spare = 0;
    m_stream.next_out = &spare;
    m_stream.avail_out = 1;
    return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.avail_out == 1;
  }

 private:
  z_stream m_stream{};
  bool m_ready = false;
};

// The predictor nearest to left + up - upLeft, ties going to left, then up;
// written without branches, which the background's rows would mispredict.
int Paeth(int left, int up, int upLeft) {
  const int threshold = upLeft * 3 - (left + up);
  const int low = left < up ? left : up;
  const int high = left < up ? up : left;
  const int belowHigh = high <= threshold ? low : upLeft;
  return threshold <= low ? high : belowHigh;
}

// Undoes a row's filter in place; false for an unknown filter. One loop a
// filter: the large background image is most of a frame's decoding.
bool Unfilter(unsigned char filter, unsigned char* row, const unsigned char* up,
              std::size_t rowBytes, int pixelBytes) {
  const std::size_t step = static_cast<std::size_t>(pixelBytes);
  switch (filter) {
    case 0:
      break;
    case 1:
      for (std::size_t x = step; x < rowBytes; ++x) row[x] += row[x - step];
      break;
    case 2:
      for (std::size_t x = 0; x < rowBytes; ++x) row[x] += up[x];
      break;
    case 3:
      for (std::size_t x = 0; x < step; ++x) row[x] += up[x] / 2;
      for (std::size_t x = step; x < rowBytes; ++x) row[x] += (row[x - step] + up[x]) / 2;
      break;
    case 4:
      for (std::size_t x = 0; x < step; ++x) row[x] += up[x];
      for (std::size_t x = step; x < rowBytes; ++x)
        row[x] += Paeth(row[x - step], up[x], up[x - step]);
      break;
    default:
      return false;
  }
  return true;
}

std::uint32_t Premultiplied(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
  // Most of a skin's pixels are opaque or clear.
  if (alpha == 255) return 0xFF000000u | red << 16 | green << 8 | blue;
  if (alpha == 0) return 0;
  auto scale = [alpha](unsigned channel) { return (channel * alpha + 127) / 255; };
  return alpha << 24 | scale(red) << 16 | scale(green) << 8 | scale(blue);
}

}  // namespace

std::optional<PngImage> DecodePng(std::string_view bytes) {
  if (bytes.substr(0, kSignature.size()) != kSignature) return std::nullopt;
  std::size_t at = kSignature.size();
  std::uint32_t width = 0, height = 0;
  int pixelBytes = 0;
  std::string compressed;
  bool ended = false;
  while (!ended) {
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint32_t length = ReadBigEndian(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    if (length > bytes.size() - at - 12) return std::nullopt;
    const std::string_view data = bytes.substr(at + 8, length);
    at += 12 + static_cast<std::size_t>(length);
    const bool first = pixelBytes == 0;
    if (first != (type == "IHDR")) return std::nullopt;
    if (type == "IHDR") {
      if (length != kHeaderSize) return std::nullopt;
      width = ReadBigEndian(data, 0);
      height = ReadBigEndian(data, 4);
      const unsigned char depth = data[8], colourType = data[9];
      const bool plain = data[10] == 0 && data[11] == 0 && data[12] == 0;
      if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
          depth != 8 || (colourType != 2 && colourType != 6) || !plain)
        return std::nullopt;
      pixelBytes = colourType == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      compressed.append(data);
    } else if (type == "IEND") {
      ended = true;
    } else if (ChangesColours(type) || !(type[0] & 0x20)) {
      // Other critical chunks are unknown to this decoder.
      return std::nullopt;
    }
  }

  // Each row starts with its filter byte; the row above the first is zeros.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
  std::vector<unsigned char> rows(2 * (rowBytes + 1), 0);
  unsigned char* current = rows.data();
  unsigned char* previous = rows.data() + rowBytes + 1;
  RowInflater inflater(compressed);
  PngImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  std::uint32_t* pixel = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!inflater.Next(current, rowBytes + 1) ||
        !Unfilter(current[0], current + 1, previous + 1, rowBytes, pixelBytes))
      return std::nullopt;
    const unsigned char* from = current + 1;
    if (pixelBytes == 4) {
      for (std::uint32_t x = 0; x < width; ++x, from += 4)
        *pixel++ = Premultiplied(from[0], from[1], from[2], from[3]);
    } else {
      for (std::uint32_t x = 0; x < width; ++x, from += 3)
        *pixel++ = Premultiplied(from[0], from[1], from[2], 255);
    }
    std::swap(current, previous);
  }
  if (!inflater.Finish()) return std::nullopt;
  return image;
}

}  // namespace toolkit
