// Four-component JPEGs come out with the colours a PDF reader shows: each variant is embedded
// in a PDF, rendered by poppler, and compared patch by patch with the codec's RGB.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/image_codec.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using image_codec::Image;

constexpr uint32_t kPatch = 16;

// Ink amounts (255 = full ink) of the test patches, left to right.
const std::vector<std::array<uint8_t, 4>> kInks = {
    {0, 0, 0, 0},     {0, 0, 0, 128},    {0, 0, 0, 255},  {60, 120, 200, 30},
    {200, 60, 20, 0}, {20, 150, 40, 60}, {90, 90, 90, 0}, {10, 200, 180, 20},
};

std::vector<uint8_t> patch_samples(bool inverted) {
  const uint32_t width = kPatch * kInks.size();
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < kPatch; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint8_t ink : kInks[x / kPatch]) samples.push_back(inverted ? 255 - ink : ink);
    }
  }
  return samples;
}

std::array<int, 3> patch_colour(const Image& image, size_t patch) {
  const size_t x = patch * kPatch + kPatch / 2, y = kPatch / 2;
  const uint8_t* p = image.pixels.data() + (y * image.width + x) * 3;
  return {p[0], p[1], p[2]};
}

int largest_difference(std::array<int, 3> a, std::array<int, 3> b) {
  int largest = 0;
  for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(a[c] - b[c]));
  return largest;
}

// Within a few levels: the JPEG's own rounding and the rendering's. Reading the samples the
// wrong way round, or as plain complements of RGB, misses by 30 to 200.
void expect_poppler_colours(const Image& ours, const Image& poppler) {
  ASSERT_EQ(ours.format, image_codec::PixelFormat::rgb8);
  ASSERT_EQ(ours.width, poppler.width);
  for (size_t patch = 0; patch < kInks.size(); ++patch) {
    const auto a = patch_colour(ours, patch), b = patch_colour(poppler, patch);
    EXPECT_LE(largest_difference(a, b), 4)
        << "patch " << patch << ": ours " << a[0] << "," << a[1] << "," << a[2] << " poppler "
        << b[0] << "," << b[1] << "," << b[2];
  }
}

Image poppler_rendering(const std::string& jpeg, const std::string& entries) {
  fixtures::TempFolder folder;
  const uint32_t width = kPatch * kInks.size();
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  auto image = fixtures::image_stream(
      *pdf, jpeg, width, kPatch, "<< /Filter /DCTDecode /ColorSpace /DeviceCMYK " + entries + ">>");
  fixtures::add_image_page(*pdf, image, width, kPatch);
  return fixtures::render_first_page(fixtures::write(*pdf, folder / "cmyk.pdf"), 72);
}

struct Variant {
  const char* name;
  fixtures::JpegColour colour;
  bool adobe_inverted;  // written the way Adobe's applications write CMYK files
};

const Variant kVariants[] = {
    {"CMYK without Adobe segment", fixtures::JpegColour::cmyk, false},
    {"CMYK, Adobe, inverted", fixtures::JpegColour::cmyk, true},
    {"YCCK, Adobe, inverted", fixtures::JpegColour::ycck, true},
};

std::string variant_jpeg(const Variant& variant) {
  return fixtures::jpeg_file(
      kPatch * kInks.size(), kPatch, patch_samples(variant.adobe_inverted),
      {.colour = variant.colour, .adobe_marker = variant.adobe_inverted, .quality = 100});
}

TEST(CmykJpeg, InsideAPdfSamplesAreReadAsStoredLikeAPdfReader) {
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    const std::string jpeg = variant_jpeg(variant);
    auto ours = image_codec::decode({reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()});
    ASSERT_TRUE(ours) << ours.error().text();
    expect_poppler_colours(*ours, poppler_rendering(jpeg, ""));
  }
}

TEST(CmykJpeg, ImageFilesMarkedByAdobeAreInvertedLikeAReaderGivenTheirDecodeArray) {
  fixtures::TempFolder folder;
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    const std::string jpeg = variant_jpeg(variant);
    auto ours = image_codec::decode_file(fixtures::spit(folder / "photo.jpg", jpeg));
    ASSERT_TRUE(ours) << ours.error().text();
    // PDF producers embed inverted files with a "Decode" array that turns them back.
    const std::string decode = variant.adobe_inverted ? "/Decode [1 0 1 0 1 0 1 0] " : "";
    const Image poppler = poppler_rendering(jpeg, decode);
    expect_poppler_colours(*ours, poppler);
    // All three files hold the same inks, so they look the same.
    EXPECT_LE(largest_difference(patch_colour(*ours, 3), {174, 119, 58}), 4);
  }
}

}  // namespace
}  // namespace tarnwick
