// Re-encoding JPEGs from their coefficients: every coefficient requantised exactly, the file a
// plain baseline JFIF that libjpeg reads without a warning, the result at least as close to the
// source as a pass through pixels, and every JPEG it should not handle left to the pixel path.
// Also the Huffman tables built for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <tuple>

#include <jpeglib.h>

#include "detail/huffman_table.h"
#include "engine/image_codec.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using image_codec::Image;
using image_codec::PixelFormat;

using fixtures::span_of;
using fixtures::text_of;

// A photograph-like picture: smooth colour shapes with fine texture in the brightness (as
// surfaces and sensor noise give it), so that the high frequencies carry something.
Image textured_photo(uint32_t width, uint32_t height) {
  Image image = fixtures::photo_like(width, height);
  uint32_t seed = 7;
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    seed = seed * 1103515245u + 12345u;
    const int grain = int((seed >> 16) % 17) - 8;
    for (int c = 0; c < 3; ++c) {
      image.pixels[i + c] = static_cast<uint8_t>(std::clamp(image.pixels[i + c] + grain, 0, 255));
    }
  }
  return image;
}

// What libjpeg reads back from a file, coefficient by coefficient.
struct Coefficients {
  int warnings = 0;
  bool progressive = false;
  bool jfif = false;
  J_COLOR_SPACE colour_space = JCS_UNKNOWN;
  uint32_t width = 0, height = 0;
  struct Component {
    int across = 0, down = 0;
    uint32_t columns = 0, rows = 0;
    std::array<int, DCTSIZE2> steps{};
    std::vector<JCOEF> blocks;  // row by row, 64 coefficients each in natural order
    const JCOEF* block(uint32_t row, uint32_t column) const {
      return blocks.data() + (size_t{row} * columns + column) * DCTSIZE2;
    }
  };
  std::vector<Component> components;
};

Coefficients read_coefficients(const std::string& jpeg) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
  Coefficients read;
  read.progressive = info.progressive_mode;
  read.jfif = info.saw_JFIF_marker;
  read.colour_space = info.jpeg_color_space;
  read.width = info.image_width;
  read.height = info.image_height;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    Coefficients::Component& out = read.components.emplace_back();
    out.across = component.h_samp_factor;
    out.down = component.v_samp_factor;
    out.columns = component.width_in_blocks;
    out.rows = component.height_in_blocks;
    for (int n = 0; n < DCTSIZE2; ++n) out.steps[n] = component.quant_table->quantval[n];
    for (uint32_t row = 0; row < out.rows; ++row) {
      JBLOCKARRAY blocks = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                        arrays[c], row, 1, FALSE);
      for (uint32_t column = 0; column < out.columns; ++column) {
        out.blocks.insert(out.blocks.end(), blocks[0][column], blocks[0][column] + DCTSIZE2);
      }
    }
  }
  read.warnings = static_cast<int>(errors.num_warnings);
  jpeg_destroy_decompress(&info);
  return read;
}

// The tables libjpeg makes for a quality: luma, then chroma.
std::array<std::array<int, DCTSIZE2>, 2> quality_tables(int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  std::array<std::array<int, DCTSIZE2>, 2> tables{};
  for (int t = 0; t < 2; ++t) {
    for (int n = 0; n < DCTSIZE2; ++n) tables[t][n] = info.quant_tbl_ptrs[t]->quantval[n];
  }
  jpeg_destroy_compress(&info);
  return tables;
}

int expected_requantised(int value, int n, int from, int to) {
  const int magnitude = (std::abs(value) * from + to / 2) / to;
  return std::clamp(value < 0 ? -magnitude : magnitude, n == 0 ? -1024 : -1023, 1023);
}

struct Source {
  const char* name;
  uint32_t width, height;
  fixtures::JpegOptions options;
};

const Source kSources[] = {
    {"4:4:4 baseline, finer steps", 64, 48, {.quality = 97, .luma_across = 1, .luma_down = 1}},
    {"4:2:2 baseline, coarser steps", 64, 48, {.quality = 60, .luma_across = 2, .luma_down = 1}},
    {"4:2:0 progressive", 64, 48, {.progressive = true, .quality = 85}},
    {"4:2:0, sides not whole MCUs", 37, 29, {.quality = 100}},
    {"4:4:4 progressive, the same steps",
     40,
     24,
     {.progressive = true, .quality = 92, .luma_across = 1, .luma_down = 1}},
    {"1:2 vertical, odd sides", 27, 35, {.quality = 90, .luma_across = 1, .luma_down = 2}},
    {"grey baseline", 64, 48, {.colour = fixtures::JpegColour::grey, .quality = 90}},
    {"grey progressive, odd rows of blocks",
     45,
     37,
     {.colour = fixtures::JpegColour::grey, .progressive = true, .quality = 70}},
};

std::string source_jpeg(const Source& source) {
  const Image photo = textured_photo(source.width, source.height);
  const bool grey = source.options.colour == fixtures::JpegColour::grey;
  const Image samples = grey ? image_codec::to_gray8(photo) : photo;
  return fixtures::jpeg_file(source.width, source.height, samples.pixels, source.options);
}

TEST(TranscodeJpeg, RequantisesEveryCoefficientIntoABaselineJfif) {
  const auto tables = quality_tables(92);
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    const std::string jpeg = source_jpeg(source);
    auto transcoded = image_codec::transcode_jpeg(span_of(jpeg), 92);
    ASSERT_TRUE(transcoded);
    EXPECT_EQ(transcoded->size.width, source.width);
    EXPECT_EQ(transcoded->size.height, source.height);
    const std::string bytes = text_of(transcoded->bytes);
    EXPECT_EQ(bytes.substr(0, 4), "\xFF\xD8\xFF\xE0");
    EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);  // baseline frame
    EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);  // not progressive

    const Coefficients from = read_coefficients(jpeg);
    const Coefficients to = read_coefficients(bytes);
    EXPECT_EQ(to.warnings, 0);  // the Huffman tables fit what was coded
    EXPECT_FALSE(to.progressive);
    EXPECT_TRUE(to.jfif);
    EXPECT_EQ(to.colour_space, JCS_YCbCr);
    ASSERT_EQ(to.components.size(), 3u);
    const bool grey = from.components.size() == 1;
    for (size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      const auto& out = to.components[c];
      EXPECT_EQ(out.steps, tables[c == 0 ? 0 : 1]);
      if (grey && c > 0) {
        // Neutral chroma at half resolution: zero blocks, a quarter of the luma's.
        EXPECT_EQ(std::make_pair(out.across, out.down), std::make_pair(1, 1));
        EXPECT_EQ(out.columns, (to.components[0].columns + 1) / 2);
        EXPECT_TRUE(
            std::all_of(out.blocks.begin(), out.blocks.end(), [](JCOEF v) { return v == 0; }));
        continue;
      }
      const auto& in = from.components[c];
      if (grey) {
        EXPECT_EQ(std::make_pair(out.across, out.down), std::make_pair(2, 2));
      } else {
        EXPECT_EQ(std::make_pair(out.across, out.down), std::make_pair(in.across, in.down));
      }
      ASSERT_EQ(out.columns, in.columns);
      ASSERT_EQ(out.rows, in.rows);
      int mismatches = 0;
      for (uint32_t row = 0; row < in.rows; ++row) {
        for (uint32_t column = 0; column < in.columns; ++column) {
          const JCOEF* old_block = in.block(row, column);
          const JCOEF* new_block = out.block(row, column);
          for (int n = 0; n < DCTSIZE2; ++n) {
            mismatches +=
                new_block[n] != expected_requantised(old_block[n], n, in.steps[n], out.steps[n]);
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

double psnr(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size()) return 0;
  double squares = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    squares += d * d;
  }
  const double mean = squares / double(a.pixels.size());
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

Image decoded_rgb(std::span<const uint8_t> jpeg) {
  auto image = image_codec::decode(jpeg);
  if (!image) throw std::runtime_error(image.error().text());
  return image_codec::to_rgb8(std::move(*image));
}

// Against the decoded source: where its steps are coarser than the output's and its chroma
// subsampled, as cameras and web pages make them, requantising keeps nearly all of it while a
// pass through pixels re-encodes the chroma, so the transcoded file must be clearly closer.
// Where nothing is subsampled, both apply the same steps to the same coefficients and must end
// within the rounding of the reference's own pixels.
struct Fidelity {
  Source source;
  double least_advantage_db;
};

const Fidelity kFidelity[] = {
    {{"4:2:0 at 85", 96, 64, {.quality = 85}}, 1.0},
    {{"4:2:2 progressive at 75",
      96,
      64,
      {.progressive = true, .quality = 75, .luma_across = 2, .luma_down = 1}},
     1.0},
    {{"4:2:0 at 90", 96, 64, {.quality = 90}}, 0.5},
    {{"4:4:4 at 80", 96, 64, {.quality = 80, .luma_across = 1, .luma_down = 1}}, -0.5},
    {{"4:4:4 at 97", 96, 64, {.quality = 97, .luma_across = 1, .luma_down = 1}}, -0.5},
    {{"grey at 80", 96, 64, {.colour = fixtures::JpegColour::grey, .quality = 80}}, -0.5},
};

TEST(TranscodeJpeg, IsAtLeastAsCloseToTheSourceAsAPassThroughPixels) {
  for (const auto& [source, least_advantage_db] : kFidelity) {
    SCOPED_TRACE(source.name);
    const std::string jpeg = source_jpeg(source);
    const Image shown = decoded_rgb(span_of(jpeg));
    // The pixel path: decode, spread grey over three channels, encode at 92.
    const Image through_pixels = decoded_rgb(image_codec::encode_jpeg(shown, 92).value());
    const Image transcoded = decoded_rgb(image_codec::transcode_jpeg(span_of(jpeg), 92)->bytes);
    EXPECT_GE(psnr(transcoded, shown), psnr(through_pixels, shown) + least_advantage_db);
    if (source.options.colour == fixtures::JpegColour::grey) {
      // Neutral chroma decodes to exactly equal channels.
      for (size_t i = 0; i < transcoded.pixels.size(); i += 3) {
        ASSERT_EQ(transcoded.pixels[i], transcoded.pixels[i + 1]);
        ASSERT_EQ(transcoded.pixels[i], transcoded.pixels[i + 2]);
      }
    }
  }
}

TEST(TranscodeJpeg, LeavesEveryOtherJpegToThePixelPath) {
  using fixtures::JpegColour;
  const Image photo = textured_photo(64, 48);
  const std::vector<uint8_t> inks(64 * 48 * 4, 90);
  const std::string jpeg = fixtures::jpeg_file(64, 48, photo.pixels, {});
  const std::string progressive = fixtures::jpeg_file(64, 48, photo.pixels, {.progressive = true});
  std::string scrambled = jpeg;
  for (size_t i = scrambled.size() / 2; i < scrambled.size() - 2; i += 3) scrambled[i] = '\xFF';
  const std::pair<const char*, std::string> declined[] = {
      {"CMYK", fixtures::jpeg_file(64, 48, inks, {.colour = JpegColour::cmyk})},
      {"YCCK",
       fixtures::jpeg_file(64, 48, inks, {.colour = JpegColour::ycck, .adobe_marker = true})},
      {"RGB by Adobe segment",
       fixtures::jpeg_file(64, 48, photo.pixels,
                           {.colour = JpegColour::rgb, .adobe_marker = true})},
      {"RGB by component ids",
       fixtures::jpeg_file(64, 48, photo.pixels, {.colour = JpegColour::rgb})},
      {"data ends in the middle", jpeg.substr(0, jpeg.size() / 2)},
      {"progressive data ends in the first scan", progressive.substr(0, progressive.size() / 4)},
      {"scrambled data", scrambled},
      {"header only", jpeg.substr(0, 40)},
      {"coefficients above the decode limit", fixtures::with_jpeg_size(jpeg, 65000, 65000)},
      {"not a JPEG", fixtures::png_file(64, 48, photo.pixels, {})},
      {"nothing", ""},
  };
  for (const auto& [name, bytes] : declined) {
    EXPECT_FALSE(image_codec::transcode_jpeg(span_of(bytes), 92)) << name;
  }
  // Only the end-of-image marker missing: every block is there, as the pixel decoder agrees.
  EXPECT_TRUE(image_codec::transcode_jpeg(span_of(jpeg.substr(0, jpeg.size() - 2)), 92));
}

// Damaged files never crash the reader or the writer, and whatever comes out decodes cleanly.
TEST(TranscodeJpeg, RandomlyDamagedFilesGiveNothingOrAValidJpeg) {
  const Image photo = textured_photo(48, 32);
  const std::string files[] = {
      fixtures::jpeg_file(48, 32, photo.pixels, {}),
      fixtures::jpeg_file(48, 32, photo.pixels, {.progressive = true}),
      fixtures::jpeg_file(48, 32, image_codec::to_gray8(photo).pixels,
                          {.colour = fixtures::JpegColour::grey}),
  };
  uint32_t seed = 4242;
  int written = 0;
  for (const std::string& file : files) {
    for (int round = 0; round < 200; ++round) {
      const std::string damaged = fixtures::randomly_damaged(file, seed, 6, round % 4 == 0);
      auto transcoded = image_codec::transcode_jpeg(span_of(damaged), 92);
      if (!transcoded) continue;
      ++written;
      EXPECT_EQ(read_coefficients(text_of(transcoded->bytes)).warnings, 0);
      auto decoded = image_codec::decode(transcoded->bytes);
      ASSERT_TRUE(decoded) << decoded.error().text();
      EXPECT_EQ(decoded->width, transcoded->size.width);
    }
  }
  EXPECT_GT(written, 0);  // some damage leaves a readable file (in the image data)
}

TEST(TranscodeJpegFile, TakesOnlyFilesTheJpegDecoderWouldGet) {
  fixtures::TempFolder folder;
  const std::string jpeg = fixtures::jpeg_file(16, 16, textured_photo(16, 16).pixels, {});
  for (const char* name : {"a.jpg", "b.JPEG", "c.jfif"}) {
    EXPECT_TRUE(image_codec::transcode_jpeg_file(fixtures::spit(folder / name, jpeg), 92)) << name;
  }
  for (const char* name : {"d.png", "e", "f.gif"}) {
    EXPECT_FALSE(image_codec::transcode_jpeg_file(fixtures::spit(folder / name, jpeg), 92)) << name;
  }
  EXPECT_FALSE(image_codec::transcode_jpeg_file(folder / "missing.jpg", 92));
}

// Code lengths of a table in symbol order, and the Kraft sum of all its codes.
struct TableShape {
  std::map<int, int> length_of;
  double kraft = 0;
  int longest = 0;
};

TableShape shape_of(const engine::detail::HuffmanTable& table) {
  TableShape shape;
  size_t next = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.counts[length]; ++i) {
      shape.length_of[table.symbols.at(next++)] = length;
      shape.kraft += std::ldexp(1.0, -length);
      shape.longest = length;
    }
  }
  EXPECT_EQ(next, table.symbols.size());
  return shape;
}

TEST(HuffmanTable, CodesEveryCountedSymbolWithinSixteenBitsAndNeverAllOnes) {
  using Counts = std::array<uint64_t, 256>;
  Counts single{};
  single[0x11] = 1000;
  Counts skewed{};  // Fibonacci counts: an unlimited code would run to 40 bits
  uint64_t a = 1, b = 1;
  for (int i = 0; i < 40; ++i, std::tie(a, b) = std::make_pair(b, a + b)) skewed[i] = a;
  Counts flat{};
  flat.fill(5);
  Counts halves{};
  halves[0] = 8, halves[1] = 4, halves[2] = 2, halves[3] = 1, halves[4] = 1;
  const std::pair<const char*, Counts> cases[] = {
      {"single", single}, {"skewed", skewed}, {"flat", flat}, {"halves", halves}};
  for (const auto& [name, counts] : cases) {
    SCOPED_TRACE(name);
    const TableShape shape = shape_of(engine::detail::optimal_huffman_table(counts));
    EXPECT_LE(shape.longest, 16);
    EXPECT_LT(shape.kraft, 1.0);  // the all-ones code stays free
    for (int symbol = 0; symbol < 256; ++symbol) {
      EXPECT_EQ(shape.length_of.contains(symbol), counts[symbol] > 0) << symbol;
    }
  }
  // Where the limit does not bind, the code is Huffman's: each halving one bit longer (the
  // rarest pair one longer still, as the reserved all-ones code sits beside them).
  const TableShape halves_shape = shape_of(engine::detail::optimal_huffman_table(halves));
  EXPECT_EQ(halves_shape.length_of, (std::map<int, int>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
  // 256 equally common symbols: one code of the 8-bit ones moves down to make room.
  const TableShape flat_shape = shape_of(engine::detail::optimal_huffman_table(flat));
  EXPECT_EQ(flat_shape.longest, 9);
}

}  // namespace
}  // namespace tarnwick
