// A DCT image's "ColorTransform" decode parameter says how its samples are to be read, whatever
// the JPEG's own markers say: each case is decoded for recompression and compared patch by patch
// with poppler's rendering of the same stream.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "detail/image_qualification.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using image_codec::Image;
using Colour = std::array<int, 3>;

constexpr uint32_t kPatch = 16;

const std::vector<std::vector<uint8_t>> kRgbPatches = {
    {255, 0, 0},  {0, 255, 0},     {0, 0, 255}, {200, 150, 50},
    {30, 60, 90}, {255, 255, 255}, {0, 0, 0},   {128, 128, 128},
};
const std::vector<std::vector<uint8_t>> kInkPatches = {
    {0, 0, 0, 0},      {0, 0, 0, 128},  {60, 120, 200, 30}, {200, 60, 20, 0},
    {20, 150, 40, 60}, {90, 90, 90, 0}, {10, 200, 180, 20}, {255, 255, 255, 255},
};

std::vector<uint8_t> patch_samples(const std::vector<std::vector<uint8_t>>& patches) {
  std::vector<uint8_t> samples;
  for (uint32_t y = 0; y < kPatch; ++y) {
    for (const auto& patch : patches) {
      for (uint32_t x = 0; x < kPatch; ++x)
        samples.insert(samples.end(), patch.begin(), patch.end());
    }
  }
  return samples;
}

Colour patch_colour(const Image& image, size_t patch) {
  const size_t x = patch * kPatch + kPatch / 2, y = kPatch / 2;
  const uint8_t* p = image.pixels.data() + (y * image.width + x) * 3;
  return {p[0], p[1], p[2]};
}

int largest_difference(const Image& a, const Image& b, size_t patches) {
  int largest = 0;
  for (size_t patch = 0; patch < patches; ++patch) {
    const Colour ca = patch_colour(a, patch), cb = patch_colour(b, patch);
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(ca[c] - cb[c]));
  }
  return largest;
}

struct Case {
  const char* name;
  std::string jpeg;
  bool four_components;
  std::string filter;  // the "Filter" and "DecodeParms" entries in PDF syntax
  // The markers alone name another transform than the parameter: reading them would miss.
  bool parameter_changes_colours;
};

struct Decoded {
  Image ours;
  Image poppler;  // empty unless asked for
};

// The case's stream on a page of its own, decoded for recompression and, if `render`, rendered.
Decoded decode(const Case& c, size_t patches, bool render) {
  fixtures::TempFolder folder;
  const uint32_t width = kPatch * static_cast<uint32_t>(patches);
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  const std::string entries =
      c.four_components ? "<< /ColorSpace /DeviceCMYK " : "<< /ColorSpace /DeviceRGB ";
  auto image = fixtures::image_stream(*pdf, c.jpeg, width, kPatch, entries + c.filter + " >>");
  fixtures::add_image_page(*pdf, image, width, kPatch);
  auto ours = engine::detail::decode_supported_image(image);
  if (!ours) throw std::runtime_error("the stream did not decode");
  Decoded decoded{image_codec::to_rgb8(std::move(ours->image)), {}};
  if (render) {
    decoded.poppler =
        fixtures::render_first_page(fixtures::write(*pdf, folder / "transform.pdf"), 72);
  }
  return decoded;
}

TEST(JpegColourTransform, TheDecodeParameterOverridesTheFileLikeAPdfReader) {
  const uint32_t rgb_width = kPatch * kRgbPatches.size(), ink_width = kPatch * kInkPatches.size();
  const std::vector<uint8_t> rgb = patch_samples(kRgbPatches), inks = patch_samples(kInkPatches);
  using fixtures::JpegColour;
  // RGB samples in a file a JFIF reader takes as YCbCr: the common fault this guards against.
  const std::string rgb_as_jfif =
      fixtures::jpeg_file(rgb_width, kPatch, rgb,
                          {.colour = JpegColour::rgb, .quality = 100, .jfif_marker_for_rgb = true});
  const std::string rgb_by_adobe = fixtures::jpeg_file(
      rgb_width, kPatch, rgb, {.colour = JpegColour::rgb, .adobe_marker = true, .quality = 100});
  const std::string ycbcr = fixtures::jpeg_file(rgb_width, kPatch, rgb, {.quality = 100});
  const std::string cmyk =
      fixtures::jpeg_file(ink_width, kPatch, inks, {.colour = JpegColour::cmyk, .quality = 100});
  const std::string ycck = fixtures::jpeg_file(
      ink_width, kPatch, inks, {.colour = JpegColour::ycck, .adobe_marker = true, .quality = 100});
  const Case cases[] = {
      {"RGB in JFIF, 0", rgb_as_jfif, false,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", true},
      // Parameters that do not pair with the filter (a name with an array, an array with a
      // dictionary) are not taken.
      {"RGB in JFIF, 0 in an array", rgb_as_jfif, false,
       "/Filter /DCTDecode /DecodeParms [<< /ColorTransform 0 >>]", false},
      {"RGB in JFIF, 0 in an array, filter array", rgb_as_jfif, false,
       "/Filter [/DCTDecode] /DecodeParms [<< /ColorTransform 0 >>]", true},
      {"RGB in JFIF, 0, filter array", rgb_as_jfif, false,
       "/Filter [/DCTDecode] /DecodeParms << /ColorTransform 0 >>", false},
      {"RGB in JFIF, no parameter", rgb_as_jfif, false, "/Filter /DCTDecode", false},
      // An Adobe segment's flag wins over the parameter.
      {"RGB by Adobe segment, 1", rgb_by_adobe, false,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform 1 >>", false},
      {"RGB by Adobe segment, 0", rgb_by_adobe, false,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", false},
      {"YCbCr, 0", ycbcr, false, "/Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", true},
      {"YCbCr, 1", ycbcr, false, "/Filter /DCTDecode /DecodeParms << /ColorTransform 1 >>", false},
      {"RGB in JFIF, 2 (any integer but 0 names the transform)", rgb_as_jfif, false,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform 2 >>", false},
      {"YCbCr, not an integer", ycbcr, false,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform /No >>", false},
      {"CMYK, 1", cmyk, true, "/Filter /DCTDecode /DecodeParms << /ColorTransform 1 >>", true},
      {"YCCK by Adobe segment, 0", ycck, true,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", false},
      {"YCCK by Adobe segment, 1", ycck, true,
       "/Filter /DCTDecode /DecodeParms << /ColorTransform 1 >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t patches = c.four_components ? kInkPatches.size() : kRgbPatches.size();
    const Decoded decoded = decode(c, patches, true);
    ASSERT_EQ(decoded.ours.width, decoded.poppler.width);
    EXPECT_LE(largest_difference(decoded.ours, decoded.poppler, patches), 4);
    // The file's markers alone would give other colours: the case does test the parameter.
    const Case without{c.name, c.jpeg, c.four_components, "/Filter /DCTDecode", false};
    const int apart =
        largest_difference(decode(without, patches, false).ours, decoded.ours, patches);
    if (c.parameter_changes_colours) {
      EXPECT_GT(apart, 30);
    } else {
      EXPECT_LE(apart, 1);
    }
  }
  // RGB samples read as RGB come out as they were written.
  const Decoded rgb_read = decode(cases[0], kRgbPatches.size(), false);
  for (size_t patch = 0; patch < kRgbPatches.size(); ++patch) {
    const Colour colour = patch_colour(rgb_read.ours, patch);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour[c], kRgbPatches[patch][c], 3) << patch;
  }
}

}  // namespace
}  // namespace tarnwick
