// The skin's PNG decoder against the platform's: every image of the product
// skin (RGB and RGBA, all five row filters) gives the same pixels, and images
// it does not take or that are damaged give nothing.
#include "toolkit/png_image.h"

#include <gtest/gtest.h>
#include <objidl.h>
#include <shlwapi.h>

#include <algorithm>
#include <iterator>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "tests/skin/skin_facts.h"
#include "tests/support/test_support.h"
#include "toolkit/render.h"

namespace toolkit {
namespace {

// The platform's decoding, as the toolkit did it before.
PngImage DecodeWithGdiplus(const std::string& bytes) {
  // Stays empty when decoding fails, which the caller notices when it compares the sizes. GDI+ has
  // to be started before this is called.
  PngImage image;
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<UINT>(bytes.size()));
  if (stream == nullptr) return image;
  {
    // The inner block destroys the bitmap before the stream is released, because GDI+ may read
    // from the stream for as long as the bitmap lives.
    std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
    if (bitmap && bitmap->GetLastStatus() == Gdiplus::Ok) {
      image.width = bitmap->GetWidth();
      image.height = bitmap->GetHeight();
      image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
      Gdiplus::BitmapData data = {};
      data.Width = image.width;
      data.Height = image.height;
      // Bytes per row with no padding, so that the rows lie in the vector without gaps: an image
      // 40 pixels wide has a stride of 160.
      data.Stride = image.width * 4;
      data.PixelFormat = PixelFormat32bppPARGB;
      data.Scan0 = image.pixels.data();
      Gdiplus::Rect all(0, 0, image.width, image.height);
      // With the user-buffer flag GDI+ writes into Scan0, our own vector, instead of a buffer of
      // its own. The format asks for colours premultiplied by alpha, the form DecodePng's pixels
      // have.
      if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                           PixelFormat32bppPARGB, &data) == Gdiplus::Ok)
        bitmap->UnlockBits(&data);
    }
  }
  stream->Release();
  return image;
}

std::vector<std::string> SkinImages() {
  const std::string folder = SourcePath("skin") + "\\";
  std::vector<std::string> paths;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((folder + "*.png").c_str(), &found);
  // No match gives an empty list, which the caller's count check turns into a failure.
  if (search == INVALID_HANDLE_VALUE) return paths;
  do {
    // The search returns bare file names, so the folder is put in front again.
    paths.push_back(folder + found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return paths;
}

// The largest difference between two channels of the same pixel.
int LargestDifference(std::uint32_t a, std::uint32_t b) {
  int largest = 0;
  // Goes through the four channels a byte at a time. 0xFF102030 and 0xFF112031 differ by 1 in two
  // channels, which gives 1, whereas subtracting the whole numbers would give a huge difference.
  for (int shift = 0; shift < 32; shift += 8)
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
  return largest;
}

TEST(PngImageTest, EverySkinImageDecodesAsThePlatformDecodesIt) {
  ASSERT_TRUE(StartGdiplus());
  const std::vector<std::string> images = SkinImages();
  // Comparing with the known number of images keeps an empty or incomplete folder from passing
  // without testing anything.
  ASSERT_EQ(images.size(), std::size(skin_facts::kImages));
  for (const std::string& path : images) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    const std::optional<PngImage> ours = DecodePng(bytes);
    ASSERT_TRUE(ours.has_value());
    const PngImage platform = DecodeWithGdiplus(bytes);
    ASSERT_EQ(ours->width, platform.width);
    ASSERT_EQ(ours->height, platform.height);
    ASSERT_EQ(ours->pixels.size(), platform.pixels.size());
    // One figure for the whole image, so a bad decode fails once and not once per pixel.
    int largest = 0;
    for (size_t i = 0; i < ours->pixels.size(); ++i)
      largest = std::max(largest, LargestDifference(ours->pixels[i], platform.pixels[i]));
    // Premultiplying may round the other way.
    EXPECT_LE(largest, 1);
  }
}

// A skin image changed at one byte, or cut short.
std::string Changed(std::string bytes, size_t at, char value) {
  // Works on its own copy, so the original stays good for the next case and calls can be nested to
  // change several bytes. A position past the end changes nothing.
  if (at < bytes.size()) bytes.replace(at, 1, 1, value);
  return bytes;
}

TEST(PngImageTest, OtherKindsAndDamagedImagesGiveNothing) {
  const std::string good = ReadFileBytes(SourcePath("skin/home.png"));
  // The undamaged file has to decode; otherwise the cases below would fail for a reason that has
  // nothing to do with their change.
  ASSERT_TRUE(DecodePng(good).has_value());
  // IHDR's data starts at byte 16: width, height, depth, colour type,
  // compression, filter method, interlace.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no signature", Changed(good, 1, 'X')},
      {"16 bits a channel", Changed(good, 24, 16)},
      {"palette", Changed(good, 25, 3)},
      {"grey", Changed(good, 25, 0)},
      {"interlaced", Changed(good, 28, 1)},
      {"zero width", Changed(Changed(Changed(Changed(good, 16, 0), 17, 0), 18, 0), 19, 0)},
      {"cut in the image data", good.substr(0, good.size() / 2)},
      {"cut before the end chunk", good.substr(0, good.size() - 12)},
      {"damaged image data", Changed(good, 60, static_cast<char>(good[60] ^ 0x5A))},
      {"other data behind the signature", good.substr(0, 8) + std::string(32, 'z')},
  };
  // By the header's layout, byte 24 is the depth, 25 the colour type and 28 the interlace flag.
  // The end chunk is 12 bytes (length, type and checksum, with no data), so cutting those leaves
  // the image data complete. The XOR with 0x5A changes the byte whatever its value was.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_FALSE(DecodePng(test.bytes).has_value());
  }
}

// PNG stores its numbers with the highest byte first: 300 becomes 0, 0, 1, 44. Each cast keeps
// just the low 8 bits of the shifted value.
std::string BigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  // A chunk's checksum covers its type and data but not its length.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return BigEndian(static_cast<std::uint32_t>(data.size())) + body +
         BigEndian(static_cast<std::uint32_t>(crc));
}

// An RGBA image 2 pixels wide made of the given filtered rows, each with its
// filter byte first, compressed as one stream.
std::string RgbaPngOfRows(std::uint32_t height, const std::string& rows) {
  // compressBound gives the most room the result can need. compress takes that capacity in size
  // and writes back the length it used, to which the string is then cut.
  std::string compressed(compressBound(rows.size()), '\0');
  uLongf size = compressed.size();
  compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
           reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  compressed.resize(size);
  // Eight bits a channel and colour type 6, RGBA, then zeros for compression, filter method and
  // interlace. The explicit length is needed because the literal contains NUL bytes, at which a
  // plain conversion would stop.
  const std::string header = BigEndian(2) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", compressed) +
         Chunk("IEND", "");
}

TEST(PngImageTest, TheImageDataMustHoldExactlyItsRows) {
  // Row 1 unfiltered; row 2 "up": each byte adds the one above it.
  const std::string row1("\0\x10\x20\x30\xFF\x01\x02\x03\x80", 9);
  const std::string row2("\x02\x01\x01\x01\0\0\0\0\0", 9);
  const std::optional<PngImage> image = DecodePng(RgbaPngOfRows(2, row1 + row2));
  ASSERT_TRUE(image.has_value());
  // Pixels are 0xAARRGGBB with the colours premultiplied. The first pixel of row 2 is 10 20 30
  // plus 01 01 01, giving 11 21 31. The second, 01 02 03 with alpha 0x80, becomes 01 01 02: 3 *
  // 128 / 255 is about 1.5 and rounds to 2.
  EXPECT_EQ(image->pixels,
            (std::vector<std::uint32_t>{0xFF102030u, 0x80010102u, 0xFF112131u, 0x80010102u}));
  const struct {
    const char* what;
    std::string rows;
  } cases[] = {
      {"a byte more", row1 + row2 + '\0'},
      {"a byte less", row1 + row2.substr(1)},
      {"a row fewer", row1},
      {"an unknown filter", row1 + '\x05' + row2.substr(1)},
  };
  // The header says two rows in each case, so the data must be 18 bytes. Dropping row 2's first
  // byte makes its next byte, 1, the filter. That is a valid filter, so there it is the length
  // that is wrong. Filters run from 0 to 4, which makes 5 unknown.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_FALSE(DecodePng(RgbaPngOfRows(2, test.rows)).has_value());
  }
}

}  // namespace
}  // namespace toolkit
