// Image files written straight with libjpeg and libpng, for the variants the codec itself never
// writes (CMYK and YCCK JPEGs, progressive ones, 16-bit and palette PNGs), and small pixel
// builders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/image_codec.h"

namespace tarnwick::fixtures {

// A solid or patterned image: pixel (x, y) gets colour(x, y) in the given format.
template <class Colour>
image_codec::Image make_image(uint32_t width, uint32_t height, image_codec::PixelFormat format,
                              Colour colour) {
  image_codec::Image image{width, height, format, {}};
  const int channels = image_codec::channels(format);
  image.pixels.reserve(size_t{width} * height * channels);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const std::vector<uint8_t> px = colour(x, y);
      image.pixels.insert(image.pixels.end(), px.begin(), px.begin() + channels);
    }
  }
  return image;
}

inline std::span<const uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

inline std::string text_of(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A colourful, smooth test picture (gradients and a few shapes), like a small photograph.
image_codec::Image photo_like(uint32_t width, uint32_t height);

enum class JpegColour { grey, ycbcr, rgb, cmyk, ycck };

struct JpegOptions {
  JpegColour colour = JpegColour::ycbcr;
  bool adobe_marker = false;
  bool progressive = false;
  int quality = 95;
  // Y blocks per MCU across and down for ycbcr (chroma has one): 2 x 2 is 4:2:0, 2 x 1 4:2:2.
  int luma_across = 2;
  int luma_down = 2;
  // A JFIF segment also for RGB samples, which a reader that trusts it takes as YCbCr.
  bool jfif_marker_for_rgb = false;
  // Huffman tables made for the image (progressive files always have them): a flat image then
  // takes one bit a block for its DC coefficient.
  bool optimised_tables = false;
  // With `progressive` (grey or ycbcr): one DC scan at full precision and one AC scan per
  // component instead of libjpeg's script, the fewest bits a flat image can be coded in.
  bool fewest_scans = false;
  // Arithmetic coding in place of Huffman coding (SOF9, or SOF10 when progressive).
  bool arithmetic = false;
};

// `samples` holds width x height pixels of 1 (grey), 3 (RGB) or 4 (CMYK) interleaved samples;
// for ycck they are CMYK samples that libjpeg transforms.
std::string jpeg_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& samples,
                      const JpegOptions& options);

// Rewrites the frame size in a JPEG's SOF segment (baseline, progressive, or either of them
// arithmetic-coded).
std::string with_jpeg_size(std::string jpeg, uint16_t width, uint16_t height);

// `file` with 1 to `most_flips` bytes set to arbitrary values and, if `cut`, cut short at an
// arbitrary length. The damage follows from `seed`, which each call advances, so that a series
// of calls gives the same copies on every run. Precondition: `file` is not empty.
std::string randomly_damaged(const std::string& file, uint32_t& seed, int most_flips, bool cut);

struct PngOptions {
  int colour_type = 2;  // PNG_COLOR_TYPE_RGB
  int bit_depth = 8;
  std::vector<uint8_t> palette{};       // RGB triples, for colour type 3
  std::vector<uint8_t> transparency{};  // tRNS bytes as stored
  bool interlaced = false;
};

// One entry of a TIFF image directory; a SHORT's value fills the first two bytes of its field.
struct TiffEntry {
  uint16_t tag = 0x0112;  // orientation
  uint16_t type = 3;      // SHORT
  uint32_t count = 1;
  uint32_t value = 1;
};

// A TIFF structure as an EXIF segment holds it: its header in the given byte order and one image
// directory with `entries`, which declares `declared` entries (the number of `entries` when 0).
std::string exif_tiff(const std::vector<TiffEntry>& entries, bool big_endian = false,
                      uint16_t declared = 0);

// `jpeg` with an APP1 "Exif" segment around `tiff` right after its SOI marker.
std::string with_exif(const std::string& jpeg, const std::string& tiff);

// The stored pixels of a photograph that shows as `shown` under the EXIF orientation `value`
// (1 to 8), by the meaning of its values: where the stored 0th row and 0th column are seen.
image_codec::Image stored_as(const image_codec::Image& shown, int value);

// `rows` holds the packed rows exactly as PNG stores them (16-bit samples big-endian).
std::string png_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows,
                     const PngOptions& options);

// An image XObject stream holding `bytes` as stored, with "Type", "Subtype", "Width",
// "Height", "BitsPerComponent" 8 and then the entries of `extra` (a dictionary in PDF syntax,
// e.g. "<< /Filter /DCTDecode /ColorSpace /DeviceRGB >>").
QPDFObjectHandle image_stream(QPDF& pdf, const std::string& bytes, uint32_t width, uint32_t height,
                              const std::string& extra);

// Adds a page of width x height points that draws `image` over the whole page.
QPDFObjectHandle add_image_page(QPDF& pdf, QPDFObjectHandle image, double width, double height);

// Renders page 1 of a PDF with poppler's pdftoppm at `dpi` (colour) and returns its pixels.
image_codec::Image render_first_page(const std::filesystem::path& pdf, int dpi);

}  // namespace tarnwick::fixtures
