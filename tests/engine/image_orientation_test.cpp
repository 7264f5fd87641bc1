// A photograph's EXIF orientation: reading it from crafted and damaged JPEG bytes, and turning
// stored pixels upright.
#include <gtest/gtest.h>

#include <optional>

#include "engine/image_codec.h"
#include "support/image_fixtures.h"

namespace tarnwick {
namespace {

using fixtures::exif_tiff;
using fixtures::span_of;
using fixtures::TiffEntry;
using fixtures::with_exif;
using image_codec::Image;
using image_codec::Orientation;
using image_codec::PixelFormat;

// Encodes a 16 × 8 photo-like fixture at quality 80; the result is taken unchecked, so every test
// below relies on the encoder succeeding.
std::string small_jpeg() {
  const Image image = fixtures::photo_like(16, 8);
  const auto jpeg = image_codec::encode_jpeg(image, 80).value();
  return {jpeg.begin(), jpeg.end()};
}

// An APP segment of `marker` with `payload`, as bytes.
std::string segment(uint8_t marker, const std::string& payload) {
  // The length counts the payload and its own two bytes but not the marker: a four-byte payload
  // gives 6, written big-endian as 0x00 0x06.
  const size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

// Inserts bytes right after the file's first two bytes, ahead of every segment the encoder wrote,
// so a forward scan meets them first.
std::string after_start(const std::string& jpeg, const std::string& bytes) {
  return jpeg.substr(0, 2) + bytes + jpeg.substr(2);
}

// A file without EXIF reads as upright; then each value 1 to 8, in both byte orders, must come
// back as the enumerator cast from the same number.
TEST(JpegOrientation, EveryValueInEitherByteOrder) {
  const std::string jpeg = small_jpeg();
  EXPECT_EQ(image_codec::jpeg_orientation(span_of(jpeg)), Orientation::upright);
  for (uint32_t value = 1; value <= 8; ++value) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(testing::Message() << value << (big_endian ? " MM" : " II"));
      const std::string file = with_exif(jpeg, exif_tiff({{.value = value}}, big_endian));
      EXPECT_EQ(image_codec::jpeg_orientation(span_of(file)), static_cast<Orientation>(value));
      // The EXIF segment does not disturb decoding.
      EXPECT_TRUE(image_codec::decode(span_of(file)));
    }
  }
}

TEST(JpegOrientation, CraftedSegmentsGiveUprightAndNeverReadPastTheirEnd) {
  const std::string jpeg = small_jpeg();
  // Orientation 6; several cases below cut this block short or overwrite bytes at fixed offsets in
  // it.
  const std::string six = exif_tiff({{.value = 6}});
  // Built with an explicit length so that both zero bytes are kept; a character-pointer
  // constructor would stop at the first zero.
  const std::string exif = std::string("Exif\0\0", 6);
  // Every damaged, misplaced or unreadable EXIF block falls back to upright, while a readable 6
  // gives rotated_90, 3 rotated_180 and 8 rotated_270.
  const struct {
    const char* name;
    std::string file;
    Orientation expected;
  } cases[] = {
      {"found after other entries",
       with_exif(jpeg, exif_tiff({{.tag = 0x010F, .type = 2, .count = 4, .value = 0},
                                  {.tag = 0x0110, .type = 2, .count = 4, .value = 0},
                                  {.value = 8}})),
       Orientation::rotated_270},
      {"value 0", with_exif(jpeg, exif_tiff({{.value = 0}})), Orientation::upright},
      {"value 9", with_exif(jpeg, exif_tiff({{.value = 9}})), Orientation::upright},
      {"a LONG instead of a SHORT", with_exif(jpeg, exif_tiff({{.type = 4, .value = 6}})),
       Orientation::upright},
      {"two values", with_exif(jpeg, exif_tiff({{.count = 2, .value = 6}})), Orientation::upright},
      {"a directory declaring more entries than there are",
       with_exif(jpeg,
                 exif_tiff({{.tag = 0x010F, .type = 2, .count = 4, .value = 0}}, false, 65535)),
       Orientation::upright},
      {"the directory beyond the segment",
       with_exif(jpeg, six.substr(0, 4) + std::string("\xFF\xFF\xFF\x7F", 4) + six.substr(8)),
       Orientation::upright},
      {"the directory cut short", with_exif(jpeg, six.substr(0, 16)), Orientation::upright},
      {"no TIFF magic", with_exif(jpeg, "II\x2B\0" + six.substr(4)), Orientation::upright},
      {"an unknown byte order", with_exif(jpeg, "XX" + six.substr(2)), Orientation::upright},
      {"a segment longer than the file",
       after_start(jpeg, std::string("\xFF\xE1\xFF\xF0", 4) + exif + six), Orientation::upright},
      {"a segment length below 2", after_start(jpeg, std::string("\xFF\xE1\0\x01", 4)),
       Orientation::upright},
      {"fill bytes before the segment's marker",
       after_start(jpeg, "\xFF\xFF" + segment(0xE1, exif + six)), Orientation::rotated_90},
      {"an XMP segment first",
       after_start(jpeg, segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x/>") +
                             segment(0xE1, exif + six)),
       Orientation::rotated_90},
      {"the first EXIF segment counts",
       after_start(jpeg,
                   segment(0xE1, exif + exif_tiff({{.value = 3}})) + segment(0xE1, exif + six)),
       Orientation::rotated_180},
      {"EXIF in another segment than APP1", after_start(jpeg, segment(0xE2, exif + six)),
       Orientation::upright},
      {"EXIF after the image data",
       jpeg.substr(0, jpeg.size() - 2) + segment(0xE1, exif + six) + "\xFF\xD9",
       Orientation::upright},
      {"not a JPEG", "\x89PNG\r\n\x1A\n" + segment(0xE1, exif + six), Orientation::upright},
      {"only the start marker", std::string("\xFF\xD8", 2), Orientation::upright},
      {"nothing", std::string(), Orientation::upright},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the file's size, so that a read past its end shows under ASan.
    const std::vector<uint8_t> exact(c.file.begin(), c.file.end());
    EXPECT_EQ(image_codec::jpeg_orientation(exact), c.expected);
  }
}

// Damages only the first 80 bytes of a file with a text entry before orientation 6, 3000 times
// from seed 7, and requires a valid orientation every time.
TEST(JpegOrientation, DamagedSegmentsNeverCrash) {
  const std::string file =
      with_exif(small_jpeg(),
                exif_tiff({{.tag = 0x010F, .type = 2, .count = 40, .value = 26}, {.value = 6}}));
  uint32_t seed = 7;
  for (int round = 0; round < 3000; ++round) {
    const std::string damaged =
        fixtures::randomly_damaged(file.substr(0, 80), seed, 4, round % 3 == 0);
    const std::vector<uint8_t> exact(damaged.begin(), damaged.end());
    // Casting to int lets the check catch any number outside 1 to 8.
    const auto value = static_cast<int>(image_codec::jpeg_orientation(exact));
    EXPECT_TRUE(value >= 1 && value <= 8);
  }
}

bool same_image(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format && a.pixels == b.pixels;
}

// Every pixel distinct, and more than one channel where the format has them.
Image numbered(uint32_t width, uint32_t height, PixelFormat format) {
  return fixtures::make_image(width, height, format, [&](uint32_t x, uint32_t y) {
    // n is the row-major index cut to a byte, so pixels stay distinct only up to 256; for n = 7
    // the channels are 7, 107, 248 and 82.
    const auto n = static_cast<uint8_t>(y * width + x);
    return std::vector<uint8_t>{n, static_cast<uint8_t>(n + 100), static_cast<uint8_t>(255 - n),
                                static_cast<uint8_t>(n ^ 0x55)};
  });
}

TEST(Upright, TurnsStoredPixelsAsEachValueSays) {
  for (PixelFormat format : {PixelFormat::gray8, PixelFormat::rgb8, PixelFormat::rgba8}) {
    const Image shown = numbered(5, 3, format);
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE(testing::Message() << value << " in format " << static_cast<int>(format));
      const auto orientation = static_cast<Orientation>(value);
      // The test expects upright to undo the stored form byte for byte, for every format and
      // value.
      const Image stored = fixtures::stored_as(shown, value);
      // A 5 × 3 image is not square, so a quarter turn stores it 3 wide, and that width change is
      // exactly what swaps_sides must report.
      EXPECT_EQ(image_codec::swaps_sides(orientation), stored.width != shown.width);
      EXPECT_TRUE(same_image(image_codec::upright(stored, orientation), shown));
    }
  }
}

}  // namespace
}  // namespace tarnwick
