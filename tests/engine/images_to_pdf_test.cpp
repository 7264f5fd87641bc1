// Images to PDF: page structure and sizes checked with qpdf and poppler, the failures that
// leave nothing behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/image_codec.h"
#include "engine/pdf_tools.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using image_codec::Image;
using image_codec::PixelFormat;

// Encodes to PNG and copies the bytes into a string, ready to be written with spit.
std::string png_of(const Image& image) {
  const auto png = image_codec::encode_png(image).value();
  return {png.begin(), png.end()};
}

// Encodes at quality 90 and copies the bytes into a string.
std::string jpeg_of(const Image& image) {
  const auto jpeg = image_codec::encode_jpeg(image, 90).value();
  return {jpeg.begin(), jpeg.end()};
}

Image solid(uint32_t width, uint32_t height, PixelFormat format, std::vector<uint8_t> colour) {
  // Every pixel gets the same colour bytes, so colour must have one entry per component of the
  // format.
  return fixtures::make_image(width, height, format, [&](uint32_t, uint32_t) { return colour; });
}

// "Page    1 size: 1000 x 1500 pts" lines of poppler's pdfinfo.
std::vector<std::string> poppler_page_sizes(const std::filesystem::path& pdf) {
  // -f 1 -l 999 asks pdfinfo for a size line per page. The regex captures the "W x H" part of each
  // line in page order.
  auto run = fixtures::run_program("/usr/bin/pdfinfo", {"-f", "1", "-l", "999", pdf.string()});
  std::vector<std::string> sizes;
  const std::regex line(R"(Page +\d+ size: +([0-9.]+ x [0-9.]+) pts)");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it) {
    sizes.push_back((*it)[1]);
  }
  return sizes;
}

std::string stream_text(QPDFObjectHandle stream) {
  // qpdf_dl_generalized decodes general filters such as Flate, so content streams are compared as
  // plain text.
  const auto data = stream.getStreamData(qpdf_dl_generalized);
  return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

TEST(ImagesToPdf, OnePageAJpegAndFourOperationsPerImageInListOrder) {
  fixtures::TempFolder folder;
  const auto big = fixtures::spit(folder / "big.jpg", jpeg_of(fixtures::photo_like(2000, 3000)));
  const auto pixel =
      fixtures::spit(folder / "pixel.PNG", png_of(solid(1, 1, PixelFormat::rgb8, {9, 9, 9})));
  const auto three = fixtures::spit(folder / "three.Jpeg", jpeg_of(fixtures::photo_like(3, 1)));
  const auto grey =
      fixtures::spit(folder / "grey.png", png_of(solid(4, 2, PixelFormat::gray8, {90})));
  const auto output = folder / "made" / "images.pdf";
  // The list repeats big.jpg and mixes case in the extensions. The output goes into a folder that
  // does not exist yet, which must be created.
  ASSERT_TRUE(pdf_tools::images_to_pdf({big, pixel, three, grey, big}, output));

  EXPECT_TRUE(fixtures::qpdf_check(output));
  // Only the finished PDF may remain in the folder, with no temporary files beside it.
  EXPECT_EQ(fixtures::file_names(folder / "made"), std::vector<std::string>{"images.pdf"});
  // Each page side is half the pixel count but at least 1 point: 2000 x 3000 gives 1000 x 1500, 3
  // x 1 gives 1.5 x 1, and 1 x 1 gives 1 x 1.
  EXPECT_EQ(poppler_page_sizes(output),
            (std::vector<std::string>{"1000 x 1500", "1 x 1", "1.5 x 1", "2 x 1", "1000 x 1500"}));

  auto pdf = fixtures::read(output);
  EXPECT_EQ(pdf->getPDFVersion(), "1.5");
  EXPECT_FALSE(pdf->getTrailer().hasKey("/Info"));
  QPDFObjectHandle root_pages = pdf->getRoot().getKey("/Pages");
  EXPECT_EQ(root_pages.getKey("/Count").getIntValue(), 5);
  const auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  ASSERT_EQ(pages.size(), 5u);
  const std::pair<long long, long long> pixels[] = {
      {2000, 3000}, {1, 1}, {3, 1}, {4, 2}, {2000, 3000}};
  const char* content[] = {"q\n1000 0 0 1500 0 0 cm\n/Image Do\nQ",
                           "q\n1 0 0 1 0 0 cm\n/Image Do\nQ", "q\n1.5 0 0 1 0 0 cm\n/Image Do\nQ",
                           "q\n2 0 0 1 0 0 cm\n/Image Do\nQ",
                           "q\n1000 0 0 1500 0 0 cm\n/Image Do\nQ"};
  std::vector<int> images;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    QPDFObjectHandle page = pages[i].getObjectHandle();
    QPDFObjectHandle box = page.getKey("/MediaBox");
    // The origin of the box is written as an integer and its width as a real, even when it is
    // whole, such as 1000.
    EXPECT_TRUE(box.getArrayItem(0).isInteger());
    EXPECT_TRUE(box.getArrayItem(2).isReal());
    QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Image");
    QPDFObjectHandle dict = image.getDict();
    EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Image");
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), pixels[i].first);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), pixels[i].second);
    EXPECT_EQ(dict.getKey("/ColorSpace").getName(), "/DeviceRGB");
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/DCTDecode");
    const auto raw = image.getRawStreamData();
    auto info = image_codec::jpeg_info({raw->getBuffer(), raw->getSize()});
    ASSERT_TRUE(info);
    // The grey PNG is also stored as a three-component JPEG under /DeviceRGB.
    EXPECT_EQ(info->components, 3);  // also for the grey PNG
    // Each content stream saves the state, scales the unit square to the page size, paints the
    // image and restores the state.
    EXPECT_EQ(stream_text(page.getKey("/Contents")), content[i]);
    images.push_back(image.getObjectID());
  }
  EXPECT_NE(images[0], images[4]);  // the repeated file is a second XObject
}

TEST(ImagesToPdf, GreyAndTransparentPixelsRenderAsStored) {
  fixtures::TempFolder folder;
  // Transparent everywhere, with red stored under the transparency: no white blending.
  const auto transparent = fixtures::spit(
      folder / "clear.png", png_of(solid(40, 40, PixelFormat::rgba8, {200, 30, 30, 0})));
  const auto grey =
      fixtures::spit(folder / "grey.png", png_of(solid(40, 40, PixelFormat::gray8, {90})));
  const std::pair<std::filesystem::path, std::vector<int>> cases[] = {{transparent, {200, 30, 30}},
                                                                      {grey, {90, 90, 90}}};
  for (const auto& [input, colour] : cases) {
    SCOPED_TRACE(input.filename().string());
    const auto output = folder / (input.stem().string() + ".pdf");
    ASSERT_TRUE(pdf_tools::images_to_pdf({input}, output));
    // At 144 dpi the 20-point page renders at 40 pixels, one per image pixel. The centre sample is
    // pixel (20, 20), at byte offset (20 * 40 + 20) * 3.
    const Image page = fixtures::render_first_page(output, 144);
    ASSERT_EQ(page.width, 40u);
    const uint8_t* centre = page.pixels.data() + (20 * 40 + 20) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], colour[c], 4);
  }
}

// The first page rendered at twice the image's resolution and averaged 2 x 2, which keeps the
// rendering's half-pixel placement out of the comparison.
Image rendered_at_image_size(const std::filesystem::path& pdf) {
  // 288 dpi is two rendered pixels per image pixel. Each 2 x 2 block is averaged with rounding: a
  // sum of 402 gives (402 + 2) / 4 = 101.
  const Image page = fixtures::render_first_page(pdf, 288);
  Image half{page.width / 2, page.height / 2, PixelFormat::rgb8, {}};
  for (uint32_t y = 0; y < half.height; ++y) {
    for (uint32_t x = 0; x < half.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (uint32_t dy = 0; dy < 2; ++dy) {
          for (uint32_t dx = 0; dx < 2; ++dx) {
            sum += page.pixels[((2 * y + dy) * page.width + 2 * x + dx) * 3 + c];
          }
        }
        half.pixels.push_back(static_cast<uint8_t>((sum + 2) / 4));
      }
    }
  }
  return half;
}

double mean_difference(const Image& a, const Image& b) {
  // Images of different sizes get a huge difference, so any threshold comparison fails.
  if (a.pixels.size() != b.pixels.size()) return 1e9;
  double sum = 0;
  // Averages the absolute difference of every channel byte, with no per-pixel weighting.
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / double(a.pixels.size());
}

// JPEG files of every kind come out as baseline three-component JFIF that poppler shows as the
// file itself looks: the YCbCr and grey ones re-encoded from their coefficients (keeping their
// chroma sampling), the others through pixels.
TEST(ImagesToPdf, JpegFilesOfEveryKindLookAsTheyDid) {
  fixtures::TempFolder folder;
  using fixtures::JpegColour;
  const Image photo = fixtures::photo_like(96, 64);
  const Image grey = image_codec::to_gray8(photo);
  std::vector<uint8_t> inks;
  // Inverts each RGB channel into C, M and Y and adds a K of 20, giving CMYK samples for the Adobe
  // CMYK case.
  for (size_t i = 0; i < photo.pixels.size(); i += 3) {
    inks.insert(inks.end(), {uint8_t(255 - photo.pixels[i]), uint8_t(255 - photo.pixels[i + 1]),
                             uint8_t(255 - photo.pixels[i + 2]), 20});
  }
  struct Case {
    const char* name;
    std::string jpeg;
    // Horizontal and vertical sampling factors of the first component in the JPEG written into the
    // PDF.
    int luma_across, luma_down;  // of the written file
  };
  const Case cases[] = {
      {"4:2:0", fixtures::jpeg_file(96, 64, photo.pixels, {.quality = 80}), 2, 2},
      {"4:2:2 progressive",
       fixtures::jpeg_file(96, 64, photo.pixels,
                           {.progressive = true, .luma_across = 2, .luma_down = 1}),
       2, 1},
      {"4:4:4", fixtures::jpeg_file(96, 64, photo.pixels, {.luma_across = 1, .luma_down = 1}), 1,
       1},
      {"grey", fixtures::jpeg_file(96, 64, grey.pixels, {.colour = JpegColour::grey}), 2, 2},
      {"grey progressive",
       fixtures::jpeg_file(96, 64, grey.pixels, {.colour = JpegColour::grey, .progressive = true}),
       2, 2},
      // Through pixels, encoded with full-resolution chroma.
      {"RGB",
       fixtures::jpeg_file(96, 64, photo.pixels, {.colour = JpegColour::rgb, .adobe_marker = true}),
       1, 1},
      {"CMYK, Adobe",
       fixtures::jpeg_file(96, 64, inks, {.colour = JpegColour::cmyk, .adobe_marker = true}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = fixtures::spit(folder / "photo.jpg", c.jpeg);
    const auto output = folder / "photo.pdf";
    ASSERT_TRUE(pdf_tools::images_to_pdf({input}, output));
    auto pdf = fixtures::read(output);
    QPDFObjectHandle image = QPDFPageDocumentHelper(*pdf)
                                 .getAllPages()[0]
                                 .getObjectHandle()
                                 .getKey("/Resources")
                                 .getKey("/XObject")
                                 .getKey("/Image");
    const auto raw = image.getRawStreamData();
    const std::string stored(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    // Offset 6 follows the start-of-image marker, the APP0 marker and its two length bytes, where
    // a JFIF segment puts its identifier.
    EXPECT_EQ(stored.substr(6, 5), std::string("JFIF\0", 5));
    const size_t frame = stored.find("\xFF\xC0");  // baseline
    ASSERT_NE(frame, std::string::npos);
    // From the start of the baseline frame marker: 2 marker bytes, 2 length bytes, 1 precision
    // byte and 4 bytes of height and width put the component count at offset 9. The first
    // component's sampling byte is at 11, horizontal in the high nibble, so 4:2:0 gives 0x22.
    ASSERT_EQ(stored[frame + 9], 3);  // components
    EXPECT_EQ(stored[frame + 11], char(c.luma_across << 4 | c.luma_down));

    // The reference is the input file decoded and converted to RGB. Each rendered page must
    // average within 2 levels of it per channel.
    Image shown = image_codec::to_rgb8(image_codec::decode_file(input).value());
    const Image page = rendered_at_image_size(output);
    EXPECT_LT(mean_difference(page, shown), 2.0);
    // For grey input, each rendered pixel's three channels must stay within 1 of each other.
    if (std::string(c.name).starts_with("grey")) {
      for (size_t i = 0; i < page.pixels.size(); i += 3) {
        ASSERT_LE(std::abs(page.pixels[i] - page.pixels[i + 1]), 1) << i / 3;
        ASSERT_LE(std::abs(page.pixels[i] - page.pixels[i + 2]), 1) << i / 3;
      }
    }
  }
}

// Red top left, green top right, blue bottom left, white bottom right: every turn and mirror of
// it looks different.
Image quartered(uint32_t width, uint32_t height) {
  return fixtures::make_image(width, height, PixelFormat::rgb8, [&](uint32_t x, uint32_t y) {
    // Halves are split at width / 2 and height / 2, so with even sizes each quadrant is a quarter
    // of the image.
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (!right && !bottom) return std::vector<uint8_t>{230, 20, 20};
    if (right && !bottom) return std::vector<uint8_t>{20, 200, 20};
    if (!right) return std::vector<uint8_t>{20, 20, 230};
    return std::vector<uint8_t>{250, 250, 250};
  });
}

// A photograph stored turned, with the EXIF orientation that says how, comes out as it is meant
// to be seen: on a page of the upright picture's size, showing it upright. A JPEG re-encoded
// from its coefficients keeps its stored pixels (the page turns them); one that goes through
// pixels is turned before it is encoded.
TEST(ImagesToPdf, PhotographsComeOutUprightWhateverTheirExifOrientation) {
  fixtures::TempFolder folder;
  using fixtures::JpegColour;
  // The upright 64 x 32 picture. Each orientation 1 to 8 stores it turned or mirrored, and every
  // PDF must still show it upright on a 32 x 16 point page.
  const Image shown = quartered(64, 32);
  const struct {
    const char* name;
    fixtures::JpegOptions options;
    bool through_pixels;
  } kinds[] = {
      {"YCbCr", {}, false},
      {"RGB", {.colour = JpegColour::rgb, .adobe_marker = true}, true},
  };
  for (const auto& kind : kinds) {
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE(testing::Message() << kind.name << ", orientation " << value);
      const Image stored = fixtures::stored_as(shown, value);
      const std::string jpeg =
          fixtures::jpeg_file(stored.width, stored.height, stored.pixels, kind.options);
      const auto input = fixtures::spit(
          folder / "photo.jpg",
          fixtures::with_exif(jpeg, fixtures::exif_tiff({{.value = static_cast<uint32_t>(value)}},
                                                        value % 2 == 0)));
      const auto output = folder / "photo.pdf";
      ASSERT_TRUE(pdf_tools::images_to_pdf({input}, output));
      EXPECT_EQ(poppler_page_sizes(output), std::vector<std::string>{"32 x 16"});

      auto pdf = fixtures::read(output);
      QPDFObjectHandle image = QPDFPageDocumentHelper(*pdf)
                                   .getAllPages()[0]
                                   .getObjectHandle()
                                   .getKey("/Resources")
                                   .getKey("/XObject")
                                   .getKey("/Image");
      // A coefficient re-encode keeps the stored width, which is 32 for the orientations that swap
      // the sides. A pixel path always writes the upright width of 64.
      const long long expected_width = kind.through_pixels ? 64 : stored.width;
      EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), expected_width);

      const Image page = fixtures::render_first_page(output, 144);
      ASSERT_EQ(page.width, 64u);
      ASSERT_EQ(page.height, 32u);
      // One sample from the middle of each quadrant. The tolerance of 40 absorbs JPEG error while
      // still telling the four colours apart.
      for (const auto& [x, y] : {std::pair{16u, 8u}, {48u, 8u}, {16u, 24u}, {48u, 24u}}) {
        SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
        const uint8_t* seen = page.pixels.data() + (size_t{y} * 64 + x) * 3;
        const uint8_t* meant = shown.pixels.data() + (size_t{y} * 64 + x) * 3;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], meant[c], 40);
      }
    }
  }
}

TEST(ImagesToPdf, AnyFailureBeforeTheSaveLeavesNothingBehind) {
  fixtures::TempFolder folder;
  const auto good =
      fixtures::spit(folder / "a.png", png_of(solid(8, 8, PixelFormat::rgb8, {1, 2, 3})));
  const auto png_named_jpg =
      fixtures::spit(folder / "scan.jpg", png_of(solid(8, 8, PixelFormat::gray8, {5})));
  const std::string jpeg = jpeg_of(fixtures::photo_like(64, 48));
  const auto cut_jpeg = fixtures::spit(folder / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  const auto gif = fixtures::spit(folder / "photo.gif", "GIF89a");
  const auto webp = fixtures::spit(folder / "photo.webp", "RIFF");
  const auto bare = fixtures::spit(folder / "photo", png_of(solid(8, 8, PixelFormat::gray8, {5})));
  const auto wide =
      fixtures::spit(folder / "wide.png", png_of(solid(65536, 1, PixelFormat::gray8, {5})));
  const auto missing = folder / "missing.png";
  const auto fifo = folder / "pipe.png";
  // A named pipe gives a path that exists but is not a regular file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Image errors carry the image_error code, then the path, then the message.
  const auto named = [](const std::filesystem::path& path, const std::string& message) {
    return "image_error|" + path.string() + ": " + message;
  };
  struct Case {
    std::vector<std::filesystem::path> images;
    std::string error;
    bool prefix_only = false;
  };
  // Images are checked in list order, so the first bad one is reported even with a good image
  // after it. Decoder messages are compared only by their start. The oversized PNG fails at JPEG
  // encoding, with no path prefix.
  const Case cases[] = {
      {{}, "Select at least one image"},
      {{good, gif, good}, named(gif, "The image format GIF is not supported")},
      {{good, webp}, named(webp, "The image format WebP is not supported")},
      {{bare}, named(bare, "The image format could not be determined")},
      {{good, missing, good}, named(missing, "No such file or directory (os error 2)")},
      {{good, fifo}, named(fifo, "Not a regular file")},
      {{good, png_named_jpg, good}, named(png_named_jpg, "Format error decoding JPEG: "), true},
      {{good, cut_jpeg}, named(cut_jpeg, "Format error decoding JPEG: "), true},
      {{good, wide},
       "Invalid image size (65536 x 1) to encode as JPEG: width and height must be >= 1 and <= "
       "65535"},
  };
  const auto output = folder / "out" / "images.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto made = pdf_tools::images_to_pdf(c.images, output);
    ASSERT_FALSE(made);
    if (c.prefix_only) {
      EXPECT_EQ(made.error().text().substr(0, c.error.size()), c.error);
    } else {
      EXPECT_EQ(made.error().text(), c.error);
    }
    // After every failure the output folder must not have been created.
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
  }
  // The missing file's error keeps its system error number under the image code.
  auto gone = pdf_tools::images_to_pdf({good, missing}, output);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(ErrorCode::image_error));
  // ENOENT is the system error number for a missing file, matching the "os error 2" in the
  // message.
  EXPECT_EQ(gone.error().os_error(), ENOENT);
}

}  // namespace
}  // namespace tarnwick
