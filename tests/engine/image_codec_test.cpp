// The image codec: decoding by bytes and by file name, its errors and limits, conversions,
// resampling, encoding and Base64.
#include "engine/image_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "detail/jpeg_support.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using image_codec::Image;
using image_codec::ImageSize;
using image_codec::PixelFormat;

using fixtures::span_of;
using fixtures::text_of;
using fixtures::with_jpeg_size;

// Makes a one-channel test image of width × height bytes; each value is the index times seven,
// kept to its low eight bits, so index 37 gives 259 and stores 3. The size is multiplied in size_t
// so large dimensions do not wrap in 32 bits.
std::vector<uint8_t> grey_ramp(uint32_t width, uint32_t height) {
  std::vector<uint8_t> samples(size_t{width} * height);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  return samples;
}

// Averages the per-byte difference between two pixel buffers. It compares raw bytes and ignores
// width, height and format, so callers must pass images laid out the same way.
double mean_abs_difference(const Image& a, const Image& b) {
  // A size mismatch returns a huge value instead of failing, so any EXPECT_LT threshold used with
  // this helper fails.
  if (a.pixels.size() != b.pixels.size()) return 1e9;
  double sum = 0;
  // The uint8_t operands promote to int before subtracting, so 3 - 10 gives -7 and std::abs makes
  // it 7 rather than a wrapped byte.
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / a.pixels.size();
}

// Each JPEG flavour the fixtures can write must decode to the written size, in the expected
// format, within an average error of 4 per byte, since JPEG is lossy.
TEST(ImageDecode, JpegVariantsComeOutAsGreyOrRgb) {
  const Image photo = fixtures::photo_like(40, 24);
  struct Case {
    const char* name;
    fixtures::JpegOptions options;
    PixelFormat format;
  };
  const Case cases[] = {
      {"baseline YCbCr", {}, PixelFormat::rgb8},
      {"progressive", {.progressive = true}, PixelFormat::rgb8},
      {"RGB without transform",
       {.colour = fixtures::JpegColour::rgb, .adobe_marker = true},
       PixelFormat::rgb8},
      {"grey", {.colour = fixtures::JpegColour::grey}, PixelFormat::gray8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A grey file decodes to one channel per pixel, so it is compared with the grey conversion of
    // the photo; comparing it with the RGB photo would hit the size-mismatch value.
    const bool grey = c.format == PixelFormat::gray8;
    const Image source = grey ? image_codec::to_gray8(photo) : photo;
    auto decoded =
        image_codec::decode(span_of(fixtures::jpeg_file(40, 24, source.pixels, c.options)));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->width, 40u);
    EXPECT_EQ(decoded->height, 24u);
    EXPECT_EQ(decoded->format, c.format);
    EXPECT_LT(mean_abs_difference(*decoded, source), 4.0);
  }
}

// Every case is a single row (png_file gets height 1), so `rows` is exactly one filtered-free
// scanline and `pixels` is what the decoder must return for it.
TEST(ImageDecode, PngColourTypesAndDepthsBecomeEightBitFormats) {
  struct Case {
    const char* name;
    uint32_t width;
    std::vector<uint8_t> rows;
    fixtures::PngOptions options;
    PixelFormat format;
    std::vector<uint8_t> pixels;
  };
  // In the 16-bit case each sample is scaled to 255 with rounding, not cut to its high byte:
  // 0xFF00 is 65280 × 255 / 65535 ≈ 254.0, giving 254 where the high byte would give 255, and
  // 0x1234 gives 18. The 1-bit byte expands each bit to 0 or 255. The palette byte 0x01 holds two
  // 4-bit indexes, 0 and 1, picking the two palette entries; a transparency list of one entry sets
  // index 0 to alpha 0 and leaves index 1 at 255, turning the output into rgba8.
  const Case cases[] = {
      {"rgb", 2, {1, 2, 3, 4, 5, 6}, {}, PixelFormat::rgb8, {1, 2, 3, 4, 5, 6}},
      {"grey", 3, {0, 128, 255}, {.colour_type = 0}, PixelFormat::gray8, {0, 128, 255}},
      {"grey and alpha", 1, {9, 200}, {.colour_type = 4}, PixelFormat::gray_alpha8, {9, 200}},
      {"rgba", 1, {1, 2, 3, 0}, {.colour_type = 6}, PixelFormat::rgba8, {1, 2, 3, 0}},
      {"16-bit rgb, scaled with rounding",
       2,
       {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0x12, 0x34, 0x00, 0x7F, 0xFF, 0x00},
       {.bit_depth = 16},
       PixelFormat::rgb8,
       {255, 0, 128, 18, 0, 254}},
      {"1-bit grey",
       8,
       {0b10100000},
       {.colour_type = 0, .bit_depth = 1},
       PixelFormat::gray8,
       {255, 0, 255, 0, 0, 0, 0, 0}},
      {"palette",
       2,
       {0x01},
       {.colour_type = 3, .bit_depth = 4, .palette = {10, 20, 30, 40, 50, 60}},
       PixelFormat::rgb8,
       {10, 20, 30, 40, 50, 60}},
      {"palette with transparency",
       2,
       {0x01},
       {.colour_type = 3, .bit_depth = 4, .palette = {10, 20, 30, 40, 50, 60}, .transparency = {0}},
       PixelFormat::rgba8,
       {10, 20, 30, 0, 40, 50, 60, 255}},
      {"interlaced grey",
       3,
       {7, 8, 9},
       {.colour_type = 0, .interlaced = true},
       PixelFormat::gray8,
       {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture writes the PNG from the case's rows and options, so every colour type and depth
    // goes through the same decode path.
    auto decoded = image_codec::decode(span_of(fixtures::png_file(c.width, 1, c.rows, c.options)));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, 1u);
    EXPECT_EQ(decoded->format, c.format);
    EXPECT_EQ(decoded->pixels, c.pixels);
  }
}

// A recognisable header is enough for a specific "not supported" message; plain text and empty
// input must fall back to the undetermined-format message.
TEST(ImageDecode, RefusesFormatsItKnowsButDoesNotDecode) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("GIF89a\x01\x00\x01\x00", 10), "The image format GIF is not supported"},
      {std::string("II*\0\x08\0\0\0", 8), "The image format TIFF is not supported"},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "The image format WebP is not supported"},
      {std::string("BM\x3a\0\0\0", 6), "The image format BMP is not supported"},
      {"hello, world", "The image format could not be determined"},
      {"", "The image format could not be determined"},
  };
  for (const auto& [bytes, message] : cases) {
    auto decoded = image_codec::decode(span_of(bytes));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), message);
  }
}

// Truncated and corrupted JPEG and PNG data must come back as an error whose text starts with the
// format's prefix; the rest of the text is the library's own and is not checked.
TEST(ImageDecode, DamagedDataGivesAFormatErrorNeverACrash) {
  const Image photo = fixtures::photo_like(64, 64);
  const std::string jpeg = fixtures::jpeg_file(64, 64, photo.pixels, {});
  const std::string progressive = fixtures::jpeg_file(64, 64, photo.pixels, {.progressive = true});
  const std::string png = fixtures::png_file(64, 64, photo.pixels, {});
  std::string scrambled = jpeg;
  // Every third byte from the middle onwards becomes 0xFF, which JPEG entropy-coded data may only
  // contain as a marker prefix; the last two bytes are skipped so the end marker stays intact.
  for (size_t i = scrambled.size() / 2; i < scrambled.size() - 2; i += 3) scrambled[i] = '\xFF';
  // The 40-byte JPEG keeps only headers, and the 20-byte PNG stops inside the IHDR width field, so
  // both fail before any pixel data.
  const std::pair<std::string, std::string> cases[] = {
      {jpeg.substr(0, jpeg.size() / 2), "Format error decoding JPEG: "},
      {progressive.substr(0, progressive.size() / 3), "Format error decoding JPEG: "},
      {jpeg.substr(0, 40), "Format error decoding JPEG: "},
      {scrambled, "Format error decoding JPEG: "},
      {png.substr(0, png.size() / 2), "Format error decoding PNG: "},
      {png.substr(0, 20), "Format error decoding PNG: "},
  };
  for (const auto& [bytes, prefix] : cases) {
    auto decoded = image_codec::decode(span_of(bytes));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text().substr(0, prefix.size()), prefix) << decoded.error().text();
  }
  // Only the end-of-image marker missing: every row is there, so the image is fine.
  auto without_end = image_codec::decode(span_of(jpeg.substr(0, jpeg.size() - 2)));
  EXPECT_TRUE(without_end) << without_end.error().text();
}

// Four files, 150 damaged copies each, 600 decodes in all: a success must have a pixel buffer of
// exactly width × height × channels bytes, and a failure must carry a non-empty message.
TEST(ImageDecode, RandomlyDamagedFilesNeverCrashTheDecoders) {
  const Image photo = fixtures::photo_like(48, 32);
  const std::string files[] = {
      fixtures::jpeg_file(48, 32, photo.pixels, {}),
      fixtures::jpeg_file(48, 32, photo.pixels, {.progressive = true}),
      fixtures::jpeg_file(48, 32, std::vector<uint8_t>(48 * 32 * 4, 90),
                          {.colour = fixtures::JpegColour::ycck, .adobe_marker = true}),
      fixtures::png_file(48, 32, photo.pixels, {.interlaced = true}),
  };
  uint32_t seed = 12345;
  for (const std::string& file : files) {
    for (int round = 0; round < 150; ++round) {
      // Every third round passes true as the last argument, so those rounds get a different kind
      // of damage from the other two.
      const std::string damaged = fixtures::randomly_damaged(file, seed, 8, round % 3 == 0);
      auto decoded = image_codec::decode(span_of(damaged));
      if (decoded) {
        EXPECT_EQ(decoded->pixels.size(), size_t{decoded->width} * decoded->height *
                                              image_codec::channels(decoded->format));
      } else {
        EXPECT_FALSE(decoded.error().text().empty());
      }
    }
  }
}

// Rewrites a PNG's IHDR size and its checksum.
std::string with_png_size(std::string png, uint32_t width, uint32_t height) {
  // PNG stores its IHDR chunk right after the 8-byte signature: length at 8, type at 12, then
  // width at 16 and height at 20, both big-endian. Shifting by 24, 16, 8 and 0 writes the bytes
  // from most significant down, so 16384 (0x4000) becomes 00 00 40 00.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = char(width >> (24 - 8 * i));
    png[20 + i] = char(height >> (24 - 8 * i));
  }
  // The chunk CRC covers the 4-byte type and 13 data bytes, 17 bytes from offset 12, and sits at
  // 29; without rewriting it the decoder would reject the file for a bad checksum instead of for
  // its size.
  const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
  return png;
}

// Headers are rewritten to claim huge sizes while the data stays 8 × 8, so only a check made from
// the header, before allocating, can give "Memory limit exceeded". 16384 × 32768 grey bytes is
// 536,870,912, exactly 512 MiB; the 32769th row adds 16384 bytes over it.
TEST(ImageDecode, RefusesImagesAboveTheMemoryLimitBeforeAllocating) {
  const std::string grey =
      fixtures::jpeg_file(8, 8, grey_ramp(8, 8), {.colour = fixtures::JpegColour::grey});
  const std::string colour = fixtures::jpeg_file(8, 8, fixtures::photo_like(8, 8).pixels, {});
  const std::string png = fixtures::png_file(8, 8, grey_ramp(8, 8), {.colour_type = 0});
  const std::pair<std::string, const char*> cases[] = {
      {with_jpeg_size(grey, 16384, 32769), "grey JPEG one row over 512 MiB"},
      {with_jpeg_size(colour, 65000, 65000), "colour JPEG"},
      {with_png_size(png, 16384, 32769), "grey PNG one row over"},
      {with_png_size(png, 100000, 100000), "huge PNG"},
  };
  for (const auto& [bytes, name] : cases) {
    SCOPED_TRACE(name);
    auto decoded = image_codec::decode(span_of(bytes));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), "Memory limit exceeded");
  }
  // A reduced-scale decode is measured at the reduced size.
  auto reduced =
      image_codec::decode_jpeg_at_least(span_of(with_jpeg_size(colour, 20000, 20000)), {100, 100});
  // At a 1/8 reduction a 20000 × 20000 colour image needs 2500 × 2500 × 3 bytes, well under the
  // limit, so the decode fails for its missing data instead of for memory.
  ASSERT_FALSE(reduced);
  EXPECT_NE(reduced.error().text(), "Memory limit exceeded");
}

// Both minimum sizes are tried, so the full-scale and reduced-scale paths must each stop with the
// same premature-end error once the 8 × 8 data runs out.
TEST(ImageDecode, ATinyJpegDeclaringAHugeImageFailsWhereItsDataIsLost) {
  // 8 x 8 files claiming hundreds of millions of pixels (within the memory limit): their data
  // runs out in the first rows. The decode stops there instead of inventing every other row, or
  // of reading every row of the whole-image buffer of a progressive file (a second a call).
  const std::string cmyk =
      fixtures::jpeg_file(8, 8, std::vector<uint8_t>(8 * 8 * 4, 90),
                          {.colour = fixtures::JpegColour::cmyk, .adobe_marker = true});
  const std::string progressive = fixtures::jpeg_file(
      8, 8, grey_ramp(8, 8), {.colour = fixtures::JpegColour::grey, .progressive = true});
  const std::string cases[] = {with_jpeg_size(cmyk, 64277, 8205),
                               with_jpeg_size(progressive, 10752, 18761)};
  for (const std::string& huge : cases) {
    for (const ImageSize at_least : {ImageSize{0, 0}, ImageSize{220, 280}}) {
      auto decoded = image_codec::decode_jpeg_at_least(span_of(huge), at_least);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().text(),
                "Format error decoding JPEG: Corrupt JPEG data: premature end of data segment");
    }
  }
}

// `jpeg` (progressive) with its last scan repeated until it has `scans` scans.
std::string with_scans(const std::string& jpeg, int written, int scans) {
  // Finds the last start-of-scan marker and copies that scan up to, but not including, the final
  // two bytes, which are taken to be the end-of-image marker.
  const size_t last = jpeg.rfind("\xFF\xDA");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  // `written` is the number of scans already in the file: with 10 written and 500 wanted, 490
  // copies are appended before the end marker is restored.
  for (int i = written; i < scans; ++i) out += scan;
  return out + "\xFF\xD9";
}

// The limit is tested at its edge: 500 scans decode, 501 fail with the scan message.
TEST(ImageDecode, ScansBeyondTheLimitEndTheDecode) {
  // Every scan is a pass over all blocks: a file repeating a cheap scan thousands of times made
  // one picture take minutes. libjpeg's progressive script for colour writes ten scans; on a
  // flat picture the last one refines nothing, so it can be repeated without running out of data.
  const std::string jpeg =
      fixtures::jpeg_file(64, 64, std::vector<uint8_t>(64 * 64 * 3, 140), {.progressive = true});
  const std::string at_limit = with_scans(jpeg, 10, 500);
  const std::string beyond = with_scans(jpeg, 10, 501);
  auto whole = image_codec::decode(span_of(at_limit));
  ASSERT_TRUE(whole) << whole.error().text();
  auto decoded = image_codec::decode(span_of(beyond));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().text(), "Format error decoding JPEG: more than 500 scans");
  // The reduced-scale decode and the transcode must refuse the same 501-scan file, so the limit
  // holds on every JPEG entry point, not only on decode.
  EXPECT_FALSE(image_codec::decode_jpeg_at_least(span_of(beyond), {8, 8}));
  EXPECT_TRUE(image_codec::transcode_jpeg(span_of(at_limit), 60));
  EXPECT_FALSE(image_codec::transcode_jpeg(span_of(beyond), 60));

  // Large pictures get fewer scans, never fewer than 32: 8000 x 8000 pixels in 4:2:0 hold
  // 1.5 million blocks.
  const std::pair<uint64_t, int> limits[] = {
      {96, 500}, {96'000, 500}, {281'250, 170}, {1'500'000, 32}, {100'000'000, 32}};
  for (const auto& [blocks, scans] : limits) {
    EXPECT_EQ(engine::detail::scan_limit(blocks), scans) << blocks;
  }
}

// JPEG reduced-scale decoding works in eighths with sizes rounded up; the codec picks the smallest
// eighth whose width and height both reach the wanted size, and never goes above full size.
TEST(ImageDecode, ReducedScaleDecodingCoversTheWantedSize) {
  const Image photo = fixtures::photo_like(801, 601);
  const std::string jpeg = fixtures::jpeg_file(801, 601, photo.pixels, {});
  struct Case {
    ImageSize at_least;
    ImageSize expected;
  };
  // For 801 × 601: 1/8 gives 101 × 76; asking for width 102 skips to 2/8, 201 × 151 (200.25 and
  // 150.25 rounded up); 400 × 300 needs 4/8, 401 × 301, since 3/8 gives only 301 × 226; 701 wide
  // needs 7/8, 701 × 526, since 6/8 gives 601; 5000 × 5000 stays at 801 × 601.
  const Case cases[] = {
      {{0, 0}, {101, 76}},      {{101, 76}, {101, 76}},     {{102, 10}, {201, 151}},
      {{10, 77}, {201, 151}},   {{400, 300}, {401, 301}},   {{701, 1}, {701, 526}},
      {{801, 601}, {801, 601}}, {{5000, 5000}, {801, 601}},
  };
  for (const Case& c : cases) {
    auto decoded = image_codec::decode_jpeg_at_least(span_of(jpeg), c.at_least);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->width, c.expected.width) << c.at_least.width << "x" << c.at_least.height;
    EXPECT_EQ(decoded->height, c.expected.height) << c.at_least.width << "x" << c.at_least.height;
    // What the recompression run charges its budget for a decode, worked out without one.
    const ImageSize predicted = image_codec::jpeg_scaled_size({801, 601}, c.at_least);
    EXPECT_EQ(predicted.width, c.expected.width) << c.at_least.width << "x" << c.at_least.height;
    EXPECT_EQ(predicted.height, c.expected.height) << c.at_least.width << "x" << c.at_least.height;
  }
  auto info = image_codec::jpeg_info(span_of(jpeg));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size.width, 801u);
  EXPECT_EQ(info->size.height, 601u);
  EXPECT_EQ(info->components, 3);
}

TEST(ImageDecodeFile, ChoosesTheDecoderByExtensionOnly) {
  fixtures::TempFolder folder;
  const Image photo = fixtures::photo_like(16, 8);
  const std::string jpeg = fixtures::jpeg_file(16, 8, photo.pixels, {});
  const std::string png = fixtures::png_file(16, 8, photo.pixels, {});
  struct Case {
    const char* name;
    const std::string& bytes;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {"photo.PNG", png, ""},
      {"photo.Jpeg", jpeg, ""},
      {"photo.jpg", jpeg, ""},
      {"photo.JFIF", jpeg, ""},
      {"photo.apng", png, ""},
      {"scan.jpg", png, "Format error decoding JPEG: "},
      {"photo.png", jpeg, "Format error decoding PNG: "},
      {"photo.gif", png, "The image format GIF is not supported"},
      {"photo.webp", png, "The image format WebP is not supported"},
      {"photo.TIFF", png, "The image format TIFF is not supported"},
      {"photo", png, "The image format could not be determined"},
      {"photo.xyz", png, "The file extension .xyz was not recognized as an image format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = image_codec::decode_file(fixtures::spit(folder / c.name, c.bytes));
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << decoded.error().text();
      EXPECT_EQ(decoded->width, 16u);
      EXPECT_EQ(decoded->format, PixelFormat::rgb8);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().text().substr(0, c.error.size()), c.error)
          << decoded.error().text();
    }
  }
  // A missing file reports the operating system's error text rather than a format error.
  auto missing = image_codec::decode_file(folder / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

// The expected greys agree with luminance weights of about 0.2126, 0.7152 and 0.0722: pure red
// gives 255 × 0.2126 ≈ 54, and (10, 200, 30) gives 2.1 + 143.0 + 2.2 ≈ 147.
TEST(ImageConvert, GreyUsesLuminanceWeightsAndAlphaIsDroppedNotBlended) {
  const std::pair<std::vector<uint8_t>, uint8_t> to_grey[] = {
      {{255, 0, 0}, 54},      {{0, 255, 0}, 182}, {{0, 0, 255}, 18},
      {{255, 255, 255}, 255}, {{0, 0, 0}, 0},     {{10, 200, 30}, 147},
  };
  for (const auto& [rgb, grey] : to_grey) {
    const Image image{1, 1, PixelFormat::rgb8, rgb};
    EXPECT_EQ(image_codec::to_gray8(image).pixels, std::vector<uint8_t>{grey});
    // The same colour with alpha 0 must give the same grey, so a transparent pixel is not blended
    // with any background.
    Image rgba{1, 1, PixelFormat::rgba8, rgb};
    rgba.pixels.push_back(0);
    EXPECT_EQ(image_codec::to_gray8(rgba).pixels, std::vector<uint8_t>{grey});
  }
  // Grey-alpha converts by dropping alpha for grey and by repeating the grey value three times for
  // RGB.
  const Image grey_alpha{2, 1, PixelFormat::gray_alpha8, {10, 0, 200, 255}};
  EXPECT_EQ(image_codec::to_gray8(grey_alpha).pixels, (std::vector<uint8_t>{10, 200}));
  EXPECT_EQ(image_codec::to_rgb8(grey_alpha).pixels,
            (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
  const Image rgba{1, 1, PixelFormat::rgba8, {1, 2, 3, 0}};
  const Image rgb = image_codec::to_rgb8(rgba);
  EXPECT_EQ(rgb.format, PixelFormat::rgb8);
  EXPECT_EQ(rgb.pixels, (std::vector<uint8_t>{1, 2, 3}));
}

// fit_size scales to the largest size inside the box keeping the aspect ratio, enlarging as well
// as shrinking, rounds halves away from zero, and never lets a side fall below 1.
TEST(ImageResample, FitSizeRoundsHalfAwayFromZeroAndKeepsOnePixel) {
  struct Case {
    ImageSize size, box, expected;
  };
  // 2480 × 3508 into 220 × 280 is limited by height: 2480 × 280 / 3508 ≈ 197.9, so 198. 4000 × 10
  // into 320 gives a height of 0.8, which rounds to 1; 1 × 1000 gives a width of 0.28, kept at 1.
  const Case cases[] = {
      {{2480, 3508}, {220, 280}, {198, 280}},
      {{100, 100}, {220, 280}, {220, 220}},
      {{1, 1000}, {220, 280}, {1, 280}},
      {{10, 5}, {5, 100}, {5, 3}},  // 2.5 rounds up
      {{10, 3}, {5, 100}, {5, 2}},  // 1.5 rounds up
      {{10, 7}, {5, 100}, {5, 4}},  // 3.5
      {{4000, 10}, {320, 320}, {320, 1}},
      {{320, 5}, {320, 320}, {320, 5}},
  };
  for (const Case& c : cases) {
    const ImageSize fitted = image_codec::fit_size(c.size, c.box);
    EXPECT_EQ(fitted.width, c.expected.width) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(fitted.height, c.expected.height) << c.size.width << "x" << c.size.height;
  }
}

TEST(ImageResample, ThumbnailAveragesTheAreaEachPixelCovers) {
  // 2 x 2 blocks of four values each average to one pixel.
  const Image blocks{4, 2, PixelFormat::gray8, {0, 100, 10, 10, 200, 100, 30, 50}};
  // The box is 2 × 2 but the 4 × 2 image fits it at half size, 2 × 1: the left block 0, 100, 200,
  // 100 averages 100, and the right block 10, 10, 30, 50 averages 25.
  const Image halved = image_codec::thumbnail(blocks, {2, 2});
  EXPECT_EQ(halved.width, 2u);
  EXPECT_EQ(halved.height, 1u);
  EXPECT_EQ(halved.pixels, (std::vector<uint8_t>{100, 25}));

  // A third of a pixel each: 0, 90, 180 over three pixels into one.
  const Image thirds{3, 1, PixelFormat::gray8, {0, 90, 180}};
  // Three pixels into one: each covers a third, so the result is (0 + 90 + 180) / 3 = 90.
  EXPECT_EQ(image_codec::thumbnail(thirds, {1, 1}).pixels, std::vector<uint8_t>{90});

  // Enlarging by a whole number repeats pixels exactly, in any format.
  const Image two{2, 1, PixelFormat::gray_alpha8, {10, 20, 200, 255}};
  // 2 × 1 into a 4 × 4 box fits at scale 2, giving 4 × 2; each grey-alpha pair is repeated across
  // and both rows are identical.
  const Image big = image_codec::thumbnail(two, {4, 4});
  EXPECT_EQ(big.width, 4u);
  EXPECT_EQ(big.height, 2u);
  EXPECT_EQ(big.format, PixelFormat::gray_alpha8);
  const std::vector<uint8_t> row = {10, 20, 10, 20, 200, 255, 200, 255};
  EXPECT_EQ(std::vector<uint8_t>(big.pixels.begin(), big.pixels.begin() + 8), row);
  EXPECT_EQ(std::vector<uint8_t>(big.pixels.begin() + 8, big.pixels.end()), row);

  // A box the image already fits exactly copies it.
  const Image photo = fixtures::photo_like(320, 7);
  // A 320 × 7 photo already fits a 320 box at scale 1, so the pixels must come back unchanged.
  EXPECT_EQ(image_codec::thumbnail(photo, {320, 320}).pixels, photo.pixels);
}

// Scale one must reproduce the input byte for byte, a flat colour must stay flat at any size, and
// shrinking must average instead of picking single source pixels.
TEST(ImageResample, TriangleFilterIsExactAtScaleOneAndLowPassWhenShrinking) {
  const Image photo = fixtures::photo_like(37, 23);
  EXPECT_EQ(image_codec::resize_triangle(photo, {37, 23}).pixels, photo.pixels);

  const Image flat = fixtures::make_image(50, 30, PixelFormat::rgba8, [](uint32_t, uint32_t) {
    return std::vector<uint8_t>{12, 200, 77, 255};
  });
  for (const ImageSize size : {ImageSize{7, 3}, ImageSize{50, 1}, ImageSize{120, 90}}) {
    const Image resized = image_codec::resize_triangle(flat, size);
    EXPECT_EQ(resized.width, size.width);
    EXPECT_EQ(resized.height, size.height);
    // Only the first two channels are checked per RGBA pixel.
    for (size_t i = 0; i < resized.pixels.size(); i += 4) {
      ASSERT_EQ(resized.pixels[i], 12);
      ASSERT_EQ(resized.pixels[i + 1], 200);
    }
  }

  // One-pixel stripes shrunk by 3: a filter that point-samples would keep 0s and 255s.
  const Image stripes = fixtures::make_image(90, 4, PixelFormat::gray8, [](uint32_t x, uint32_t) {
    return std::vector<uint8_t>{static_cast<uint8_t>(x % 2 ? 255 : 0)};
  });
  // Shrinking alternating 0 and 255 columns by 3 must blend them toward the middle; results
  // between 90 and 165 show averaging over neighbours.
  const Image shrunk = image_codec::resize_triangle(stripes, {30, 4});
  for (uint8_t v : shrunk.pixels) {
    EXPECT_GT(v, 90);
    EXPECT_LT(v, 165);
  }

  // Enlarging interpolates between neighbours.
  const Image two{2, 1, PixelFormat::gray8, {0, 200}};
  // The expected 0, 50, 150, 200 agree with sampling each output pixel at source position (x +
  // 0.5) / 2 − 0.5, clamped at the edges: x = 1 lands at 0.25, giving 50.
  const Image wide = image_codec::resize_triangle(two, {4, 1});
  EXPECT_EQ(wide.pixels, (std::vector<uint8_t>{0, 50, 150, 200}));
}

// Every format encodes as a baseline JFIF file: grey inputs give one component, others three, and
// alpha is dropped, so the RGBA and grey-alpha cases are compared with the images without alpha.
TEST(ImageEncodeJpeg, WritesBaselineJfifWithOneComponentForGreyAndThreeOtherwise) {
  const Image photo = fixtures::photo_like(33, 17);
  // The alpha channel varies with x so that any use of alpha in the encoder would change the
  // decoded colours and break the comparison with the photo.
  Image rgba = fixtures::make_image(33, 17, PixelFormat::rgba8, [&](uint32_t x, uint32_t y) {
    const uint8_t* p = photo.pixels.data() + (size_t{y} * 33 + x) * 3;
    return std::vector<uint8_t>{p[0], p[1], p[2], static_cast<uint8_t>(x * 7)};
  });
  const Image grey = image_codec::to_gray8(photo);
  Image grey_alpha{33, 17, PixelFormat::gray_alpha8, {}};
  for (uint8_t v : grey.pixels) grey_alpha.pixels.insert(grey_alpha.pixels.end(), {v, 0});
  struct Case {
    const char* name;
    const Image& image;
    int components;
    const Image& expected;
  };
  const Case cases[] = {
      {"rgb", photo, 3, photo},
      {"rgba, alpha dropped", rgba, 3, photo},
      {"grey", grey, 1, grey},
      {"grey with alpha, alpha dropped", grey_alpha, 1, grey},
  };
  for (int quality : {76, 92}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(quality));
      auto jpeg = image_codec::encode_jpeg(c.image, quality);
      ASSERT_TRUE(jpeg) << jpeg.error().text();
      const std::string bytes = text_of(*jpeg);
      // The JFIF identifier follows the start marker, the APP0 marker and its two-byte length, so
      // it starts at offset 6.
      EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
      // JPEG stuffs a zero after any 0xFF inside entropy-coded data, so the frame marker bytes can
      // only appear as a real marker and a plain search finds it.
      EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);  // baseline frame
      EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);  // not progressive
      auto info = image_codec::jpeg_info(*jpeg);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->components, c.components);
      auto decoded = image_codec::decode(*jpeg);
      ASSERT_TRUE(decoded);
      EXPECT_LT(mean_abs_difference(*decoded, c.expected), 10.0);
    }
  }
}

TEST(ImageEncodeJpeg, RefusesSizesOutsideOneTo65535AndBadQualities) {
  // The codec's own range check runs first and names the bad size; 0, 65536 and 70000 each fall
  // outside 1 to 65535.
  const std::pair<ImageSize, const char*> sizes[] = {
      {{0, 5},
       "Invalid image size (0 x 5) to encode as JPEG: width and height must be >= 1 "
       "and <= 65535"},
      {{65536, 1},
       "Invalid image size (65536 x 1) to encode as JPEG: width and height must be "
       ">= 1 and <= 65535"},
      {{2, 70000},
       "Invalid image size (2 x 70000) to encode as JPEG: width and height must be "
       ">= 1 and <= 65535"},
  };
  for (const auto& [size, message] : sizes) {
    const Image image{size.width, size.height, PixelFormat::gray8,
                      std::vector<uint8_t>(size_t{size.width} * size.height)};
    auto jpeg = image_codec::encode_jpeg(image, 90);
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(jpeg.error().text(), message);
  }
  // libjpeg itself stops at 65500 and says so in its own words.
  const Image widest{65500, 1, PixelFormat::gray8, std::vector<uint8_t>(65500, 9)};
  EXPECT_TRUE(image_codec::encode_jpeg(widest, 90));
  // 65535 passes the codec's own range check but exceeds libjpeg's 65500 limit, so the error text
  // comes from libjpeg.
  const Image too_wide{65535, 1, PixelFormat::gray8, std::vector<uint8_t>(65535, 9)};
  EXPECT_EQ(image_codec::encode_jpeg(too_wide, 90).error().text(),
            "JPEG encoding failed: Maximum supported image dimension is 65500 pixels");
  // Quality 1 and 100 are the ends of the accepted range; 0 and 101 are refused.
  const Image pixel{1, 1, PixelFormat::rgb8, {1, 2, 3}};
  EXPECT_TRUE(image_codec::encode_jpeg(pixel, 1));
  EXPECT_TRUE(image_codec::encode_jpeg(pixel, 100));
  EXPECT_EQ(image_codec::encode_jpeg(pixel, 0).error().text(),
            "Invalid JPEG quality 0: it must be from 1 to 100");
  EXPECT_FALSE(image_codec::encode_jpeg(pixel, 101));
}

// PNG is lossless, so each of the four formats must decode back to the same format and the same
// bytes.
TEST(ImageEncodePng, RoundTripsEveryFormatExactly) {
  for (PixelFormat format :
       {PixelFormat::gray8, PixelFormat::gray_alpha8, PixelFormat::rgb8, PixelFormat::rgba8}) {
    const Image image = fixtures::make_image(13, 5, format, [](uint32_t x, uint32_t y) {
      return std::vector<uint8_t>{uint8_t(x * 19), uint8_t(y * 50), uint8_t(x + y), uint8_t(x)};
    });
    auto png = image_codec::encode_png(image);
    ASSERT_TRUE(png) << png.error().text();
    auto decoded = image_codec::decode(*png);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->format, format);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
  // A zero width is refused before encoding, with the size in the message.
  auto empty = image_codec::encode_png(Image{0, 3, PixelFormat::rgb8, {}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "Invalid image size (0 x 3) to encode as PNG");
}

// Each input of one, two or three bytes maps to four characters, padded with "=" for the missing
// bytes: "f" gives "Zg==", "fo" gives "Zm8=", "foo" gives "Zm9v"; empty input gives empty output.
TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
  };
  // The last case reaches the top of the alphabet, where "/" stands for 63.
  for (const auto& [bytes, encoded] : cases)
    EXPECT_EQ(image_codec::base64(span_of(bytes)), encoded);
}

}  // namespace
}  // namespace tarnwick
