// Images much larger than their bytes: a JPEG header alone declaring a huge picture, flat
// pictures coded in the fewest bits there are, and rows or columns of many millions of pixels
// through the resampler and the grey conversion. The work and memory must follow the data and
// the output, never only the declared size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/image_codec.h"
#include "support/image_fixtures.h"
#include "support/peak_memory.h"

namespace tarnwick {
namespace {

using fixtures::span_of;
using fixtures::with_jpeg_size;
using image_codec::Image;
using image_codec::ImageSize;
using image_codec::PixelFormat;

// `jpeg` cut right after its first scan header, with an end marker: what a reader learns
// before the first byte of scan data.
std::string header_alone(const std::string& jpeg) {
  const size_t scan = jpeg.find("\xFF\xDA");
  const size_t length = (uint8_t(jpeg[scan + 2]) << 8) | uint8_t(jpeg[scan + 3]);
  return jpeg.substr(0, scan + 2 + length) + "\xFF\xD9";
}

// A JPEG header declaring a picture far larger than its data could ever fill.
struct HeaderCase {
  const char* name;
  std::string header;
};

// The header fails to decode with `error`, at full size and reduced, and fails to transcode,
// growing the process by less than `most_mib` on the way.
void expect_refused_before_allocating(const HeaderCase& c, const std::string& error,
                                      double most_mib) {
  SCOPED_TRACE(c.name);
  EXPECT_LT(c.header.size(), 700u);
  for (const ImageSize at_least : {ImageSize{UINT32_MAX, UINT32_MAX}, ImageSize{220, 280}}) {
    const fixtures::PeakGrowth peak;
    if (!peak.usable()) GTEST_SKIP() << "no peak memory figure on this system";
    auto decoded = image_codec::decode_jpeg_at_least(span_of(c.header), at_least);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), error);
    EXPECT_FALSE(image_codec::transcode_jpeg(span_of(c.header), 92));
    EXPECT_LT(peak.mib(), most_mib) << "for a picture the data cannot hold";
  }
}

TEST(LargeImages, AJpegHeaderAloneIsRefusedBeforeItsPictureIsAllocated) {
  const std::vector<uint8_t> grey(16 * 16, 128);
  const std::vector<uint8_t> colour(16 * 16 * 3, 128);
  const fixtures::JpegOptions grey_baseline{.colour = fixtures::JpegColour::grey};
  const fixtures::JpegOptions grey_progressive{.colour = fixtures::JpegColour::grey,
                                               .progressive = true};
  // Each within the decode limit: pixels (and a progressive file's coefficients) of 192 to
  // 402 MiB, declared in about 200 bytes.
  const HeaderCase cases[] = {
      {"grey baseline 16384 x 16384",
       header_alone(
           with_jpeg_size(fixtures::jpeg_file(16, 16, grey, grey_baseline), 16384, 16384))},
      {"grey progressive 11585 x 11585",
       header_alone(
           with_jpeg_size(fixtures::jpeg_file(16, 16, grey, grey_progressive), 11585, 11585))},
      {"colour baseline 8192 x 8192",
       header_alone(with_jpeg_size(fixtures::jpeg_file(16, 16, colour, {}), 8192, 8192))},
  };
  for (const HeaderCase& c : cases) {
    expect_refused_before_allocating(
        c, "Format error decoding JPEG: Corrupt JPEG data: premature end of data segment", 16);
  }
}

// `jpeg` cut right after its first scan header, without an end marker: the data runs out where
// the first scan byte should be. (With an end marker after it, an arithmetic-coded header alone
// is a flat picture as an encoder writes it: the arithmetic decoder reads zeros once its data
// stops at a marker, and an encoder leaves out a scan's trailing zero bytes, so a real flat
// picture of any size takes a few bytes of data.)
std::string header_cut_short(const std::string& jpeg) {
  const std::string with_end = header_alone(jpeg);
  return with_end.substr(0, with_end.size() - 2);
}

TEST(LargeImages, AnArithmeticCodedHeaderAloneFailsBeforeItsPictureIsAllocated) {
  const std::vector<uint8_t> grey(16 * 16, 128);
  const std::vector<uint8_t> colour(16 * 16 * 3, 128);
  const fixtures::JpegColour grey_colour = fixtures::JpegColour::grey;
  // Each within the decode limit: pixels (and a multi-scan file's coefficients) of 192 to
  // 384 MiB, declared in about 100 bytes.
  const HeaderCase cases[] = {
      {"grey sequential 16000 x 16000",
       header_cut_short(with_jpeg_size(
           fixtures::jpeg_file(16, 16, grey, {.colour = grey_colour, .arithmetic = true}), 16000,
           16000))},
      {"grey progressive 11585 x 11585",
       header_cut_short(with_jpeg_size(
           fixtures::jpeg_file(16, 16, grey,
                               {.colour = grey_colour, .progressive = true, .arithmetic = true}),
           11585, 11585))},
      {"colour sequential 8192 x 8192",
       header_cut_short(
           with_jpeg_size(fixtures::jpeg_file(16, 16, colour, {.arithmetic = true}), 8192, 8192))},
      {"colour progressive 8192 x 8192",
       header_cut_short(with_jpeg_size(
           fixtures::jpeg_file(16, 16, colour, {.progressive = true, .arithmetic = true}), 8192,
           8192))},
  };
  // Far below the picture: libjpeg allocates a multi-scan file's coefficients at the start and
  // touches them only as scans come (a sanitizer's shadow of them takes an eighth).
  for (const HeaderCase& c : cases) {
    expect_refused_before_allocating(c, "Format error decoding JPEG: Premature end of JPEG file",
                                     64);
  }
}

// Arithmetic and Huffman coding code the same coefficients without loss, so both files of one
// picture decode to the same pixels. The lower part of each picture is flat, so the arithmetic
// decoder meets the end of a scan's data before the scan's last blocks, as it does in real
// files.
TEST(LargeImages, ArithmeticCodedJpegsDecodeAsTheirHuffmanCodedTwins) {
  constexpr uint32_t kWidth = 96, kHeight = 160;
  struct Case {
    const char* name;
    fixtures::JpegOptions options;
  };
  const fixtures::JpegColour grey = fixtures::JpegColour::grey;
  const Case cases[] = {
      {"grey sequential", {.colour = grey}},
      {"grey progressive", {.colour = grey, .progressive = true}},
      {"colour sequential", {}},
      {"colour progressive", {.progressive = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t channels = c.options.colour == grey ? 1 : 3;
    std::vector<uint8_t> samples(size_t{kWidth} * kHeight * channels, 90);
    for (size_t i = 0; i < size_t{kWidth} * 40 * channels; ++i) {
      samples[i] = static_cast<uint8_t>((i * 37 + i / (kWidth * channels) * 11) % 256);
    }
    fixtures::JpegOptions arithmetic = c.options;
    arithmetic.arithmetic = true;
    const std::string arithmetic_file = fixtures::jpeg_file(kWidth, kHeight, samples, arithmetic);
    const std::string huffman_file = fixtures::jpeg_file(kWidth, kHeight, samples, c.options);
    ASSERT_NE(arithmetic_file, huffman_file);
    auto decoded = image_codec::decode(span_of(arithmetic_file));
    ASSERT_TRUE(decoded) << decoded.error().text();
    auto expected = image_codec::decode(span_of(huffman_file));
    ASSERT_TRUE(expected) << expected.error().text();
    EXPECT_EQ(decoded->width, kWidth);
    EXPECT_EQ(decoded->height, kHeight);
    EXPECT_EQ(decoded->format, expected->format);
    EXPECT_EQ(decoded->pixels, expected->pixels);

    // Cut inside its data, it fails rather than having the rest of its picture made up.
    const std::string header = header_cut_short(arithmetic_file);
    auto cut = image_codec::decode(span_of(arithmetic_file.substr(0, header.size() + 16)));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(), "Format error decoding JPEG: Premature end of JPEG file");
  }
}

TEST(LargeImages, FlatJpegsCodedInTheFewestBitsStillDecode) {
  // One bit a block is the least any Huffman-coded file takes: a flat picture with tables made
  // for it, or a progressive one whose DC scan is at full precision, comes close to it.
  struct Case {
    const char* name;
    uint32_t side;
    fixtures::JpegOptions options;
  };
  const fixtures::JpegColour grey = fixtures::JpegColour::grey;
  const Case cases[] = {
      {"grey baseline", 2048, {.colour = grey}},
      {"grey baseline, own tables", 2048, {.colour = grey, .optimised_tables = true}},
      {"grey progressive", 2048, {.colour = grey, .progressive = true}},
      {"grey progressive, fewest scans",
       2048,
       {.colour = grey, .progressive = true, .fewest_scans = true}},
      {"colour baseline, own tables", 1024, {.optimised_tables = true}},
      {"colour progressive, fewest scans", 1024, {.progressive = true, .fewest_scans = true}},
  };
  for (const Case& c : cases) {
    for (const int quality : {1, 100}) {
      SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(quality));
      const bool is_grey = c.options.colour == grey;
      const std::vector<uint8_t> samples(size_t{c.side} * c.side * (is_grey ? 1 : 3), 77);
      fixtures::JpegOptions options = c.options;
      options.quality = quality;
      const std::string jpeg = fixtures::jpeg_file(c.side, c.side, samples, options);
      // 8 x 8 blocks: one per 64 grey pixels; 4:2:0 colour adds half as many for chroma.
      const double blocks = double(c.side) * c.side / 64 * (is_grey ? 1 : 1.5);
      if (c.options.fewest_scans) {
        EXPECT_LT(jpeg.size() * 8, 1.25 * blocks) << "within a quarter of a bit a block, headers "
                                                     "included";
      }
      auto decoded = image_codec::decode(span_of(jpeg));
      ASSERT_TRUE(decoded) << decoded.error().text();
      EXPECT_EQ(decoded->width, c.side);
      const auto [low, high] = std::minmax_element(decoded->pixels.begin(), decoded->pixels.end());
      EXPECT_LE(*high - *low, 1) << "a flat picture";
      EXPECT_TRUE(image_codec::transcode_jpeg(span_of(jpeg), 92));
    }
  }
}

// Both filters in one dimension as they are defined, in double precision: each output sample
// the weighted mean of the source samples its kernel covers. Area: the source interval
// [i, i + 1) * src / dst. Triangle: 1 - |x| on sample centres, widened by the ratio when
// shrinking.
std::vector<double> filtered(const std::vector<double>& source, size_t stride, size_t count,
                             uint32_t src, uint32_t dst, bool triangle) {
  std::vector<double> out(size_t{dst} * count);
  const double scale = double(src) / dst, support = std::max(scale, 1.0);
  for (uint32_t i = 0; i < dst; ++i) {
    const double start = i * scale, end = (i + 1) * scale, centre = (i + 0.5) * scale;
    const double reach = triangle ? support + 1 : 1;
    const auto first = static_cast<uint32_t>(std::max(0.0, std::floor(start - reach)));
    const auto last = static_cast<uint32_t>(std::min<double>(src, std::ceil(end + reach)));
    for (size_t k = 0; k < count; ++k) {
      double sum = 0, weights = 0;
      for (uint32_t j = first; j < last; ++j) {
        const double w = triangle
                             ? std::max(0.0, 1 - std::abs(j + 0.5 - centre) / support)
                             : std::max(0.0, std::min(end, j + 1.0) - std::max(start, double(j)));
        sum += w * source[j * stride + k];
        weights += w;
      }
      out[i * count + k] = sum / weights;
    }
  }
  return out;
}

// `image` resized by the definitions above, rows first, then columns.
std::vector<double> reference_resize(const Image& image, ImageSize size, bool triangle) {
  const size_t channels = image_codec::channels(image.format);
  const std::vector<double> samples(image.pixels.begin(), image.pixels.end());
  std::vector<double> across;  // every source row filtered: height x (size.width x channels)
  for (uint32_t y = 0; y < image.height; ++y) {
    const std::vector<double> row(samples.begin() + y * image.width * channels,
                                  samples.begin() + (y + 1) * image.width * channels);
    const std::vector<double> done =
        filtered(row, channels, channels, image.width, size.width, triangle);
    across.insert(across.end(), done.begin(), done.end());
  }
  const size_t row_samples = size_t{size.width} * channels;
  return filtered(across, row_samples, row_samples, image.height, size.height, triangle);
}

TEST(LargeImages, RowsAndColumnsOfMillionsOfPixelsResampleAsDefined) {
  // Rows wider than the resampler takes in one part, columns with more source rows per output
  // row than one part holds, and weights too many to table: the parts must add up to the
  // filter itself, as for ordinary pictures.
  struct Case {
    ImageSize from;
    PixelFormat format;
    ImageSize to;
  };
  const Case cases[] = {
      {{300'000, 1}, PixelFormat::gray8, {211, 1}},
      {{1'200'000, 1}, PixelFormat::rgb8, {333, 1}},
      {{1'500'000, 1}, PixelFormat::gray8, {320, 1}},
      {{70'000, 3}, PixelFormat::rgba8, {700, 2}},
      {{100'000, 1}, PixelFormat::gray8, {150'000, 1}},
      {{1, 1'200'000}, PixelFormat::gray8, {1, 257}},
      {{3, 200'000}, PixelFormat::gray_alpha8, {2, 150}},
  };
  uint32_t seed = 7;
  for (const Case& c : cases) {
    Image image{c.from.width, c.from.height, c.format, {}};
    image.pixels.resize(size_t{c.from.width} * c.from.height * image_codec::channels(c.format));
    // Noise over slow waves: partial sums that went astray would show.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      image.pixels[i] = static_cast<uint8_t>(100 + 60 * std::sin(i / 40000.0) + (seed >> 27));
    }
    for (const bool triangle : {false, true}) {
      SCOPED_TRACE(std::to_string(c.from.width) + " x " + std::to_string(c.from.height) +
                   (triangle ? ", triangle" : ", area"));
      const Image resized = triangle ? image_codec::resize_triangle(image, c.to)
                                     : image_codec::resize_area(image, c.to);
      const std::vector<double> expected = reference_resize(image, c.to, triangle);
      ASSERT_EQ(resized.pixels.size(), expected.size());
      double worst = 0;
      for (size_t i = 0; i < expected.size(); ++i) {
        worst = std::max(worst, std::abs(resized.pixels[i] - expected[i]));
      }
      EXPECT_LE(worst, 0.51);
    }
  }
}

TEST(LargeImages, AHugeRowTakesMemoryInProportionToTheOutput) {
  // 32 Mi pixels in one row: weights or a float copy of the row would each take 128 MiB.
  Image grey{1u << 25, 1, PixelFormat::gray8, std::vector<uint8_t>(size_t{1} << 25, 90)};
  Image colour{1u << 23, 1, PixelFormat::rgb8, std::vector<uint8_t>(size_t{3} << 23, 90)};
  struct Case {
    const char* name;
    std::function<Image()> work;
    ImageSize size;
  };
  const Case cases[] = {
      {"thumbnail",
       [&] {
         return image_codec::thumbnail(grey, {320, 320});
       },
       {320, 1}},
      {"area",
       [&] {
         return image_codec::resize_area(grey, {1360, 1});
       },
       {1360, 1}},
      {"triangle",
       [&] {
         return image_codec::resize_triangle(grey, {1360, 1});
       },
       {1360, 1}},
      {"colour triangle",
       [&] {
         return image_codec::resize_triangle(colour, {1360, 1});
       },
       {1360, 1}},
      // In place: no grey image beside the colour one.
      {"grey conversion", [&] { return image_codec::to_gray8(std::move(colour)); }, {1u << 23, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::PeakGrowth peak;
    if (!peak.usable()) GTEST_SKIP() << "no peak memory figure on this system";
    const Image out = c.work();
    EXPECT_LT(peak.mib(), 4);
    EXPECT_EQ(out.width, c.size.width);
    EXPECT_EQ(out.height, c.size.height);
    ASSERT_FALSE(out.pixels.empty());
    EXPECT_EQ(out.pixels.front(), 90);
    EXPECT_EQ(out.pixels.back(), 90);
  }
}

}  // namespace
}  // namespace tarnwick
