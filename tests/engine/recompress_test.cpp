// The recompression run: what it replaces and how, the downsampling arithmetic, cancellation,
// encryption, the keep-the-original rule and its failure texts.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include "base/output_file.h"
#include "detail/image_recompression.h"
#include "detail/recompression_run.h"
#include "engine/image_pdf_fixtures.h"
#include "engine/pdf_compress.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using engine::detail::CancelPoint;
using fixtures::Encryption;
using pdf_compress::AdvancedCompressionSettings;
using pdf_compress::ImageCompressionStats;
using Size = image_codec::ImageSize;

// 150 dpi, JPEG quality 62 (the second field is the quality that re-encoded JPEGs are written at;
// see ReplacementNeedsMoreThan128BytesOfGain), and no conversion to grey or to black and white.
constexpr AdvancedCompressionSettings kPlain{150, 62, false, false};

// A document with no pages at all, to which each test adds image pages of its own.
std::shared_ptr<QPDF> empty_pdf() {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  return pdf;
}

// The image named /Im0 in the resources of page `page`, counted from 0. pages.at throws when the
// document has fewer pages than that.
QPDFObjectHandle page_image(QPDF& pdf, size_t page = 0) {
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  return pages.at(page).getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
}

bool same_size(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

// Each test writes to out.pdf in its own temporary folder. The run is given no cancel flag, and
// its last argument asks for an encrypted input to be encrypted again (see EncryptedInputTest).
class RecompressTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path output = folder / "out.pdf";

  Result<ImageCompressionStats> run(const fs::path& input,
                                    AdvancedCompressionSettings settings = kPlain,
                                    const pdf_document::Password& password = std::nullopt,
                                    bool preserve = false) {
    return pdf_compress::compress_pdf_images_with_options(input, output, settings, nullptr,
                                                          password, preserve);
  }

  fs::path save(QPDF& pdf, const std::string& name, const fixtures::WriteOptions& options = {}) {
    return fixtures::write(pdf, folder / name, options);
  }
};

// Worked example of the table's first case: 144 points is 2 inches, and at 150 dpi that is 300
// pixels, so a 1200-pixel image shrinks by a quarter. Where the target is at least the full size,
// as in 144 points at 600 dpi giving exactly 1200, no size comes back.
TEST(DownsampledSizeTest, ScaleBoxAndFit) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    engine::detail::DrawnSize drawn;
    uint32_t dpi;
    Size full;
    std::optional<Size> expected;
  } cases[] = {
      {"quarter", {144, 144}, 150, {1200, 1200}, Size{300, 300}},
      {"exactly the resolution", {144, 144}, 600, {1200, 1200}, std::nullopt},
      {"enlargement is never made", {1000, 1000}, 300, {100, 100}, std::nullopt},
      {"smaller side decides", {100, 100}, 72, {1000, 500}, Size{100, 50}},
      {"different drawn aspect", {72, 36}, 100, {200, 200}, Size{50, 50}},
      // Box (3, 250) from s = 0.25, then the fit scale 250 / 1001 makes the width 2.
      {"fit narrower than the box", {72, 18}, 1001, {10, 1001}, Size{2, 250}},
      {"rounds half away from zero", {72, 72}, 1, {4, 2}, Size{1, 1}},
      {"at least one pixel", {1, 1}, 1, {5000, 5000}, Size{1, 1}},
      {"zero resolution", {100, 100}, 0, {50, 40}, Size{1, 1}},
      {"a side that is not a number gives way", {inf, 72}, 0, {50, 40}, Size{1, 1}},
      {"neither side a number", {inf, inf}, 0, {50, 40}, std::nullopt},
      {"infinite drawn size", {inf, inf}, 150, {50, 40}, std::nullopt},
  };
  // The expected and the computed sizes must both be present or both absent before their sides are
  // compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = engine::detail::downsampled_size(c.drawn, c.dpi, c.full);
    ASSERT_EQ(size.has_value(), c.expected.has_value());
    if (size) {
      EXPECT_EQ(size->width, c.expected->width);
      EXPECT_EQ(size->height, c.expected->height);
    }
  }
}

// The input keeps an unreferenced object and a page of 200 uncompressed text lines, so both
// pruning and content compression must show in the output. The output holds no image, so the run
// is expected to start no helper threads.
TEST_F(RecompressTest, DocumentWithoutImagesIsPrunedAndCompressed) {
  auto pdf = fixtures::document(1);
  std::string content;
  for (int i = 0; i < 200; ++i) content += "BT /F1 12 Tf 72 700 Td (Line of text) Tj ET\n";
  fixtures::add_page(*pdf, content);
  pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Unreferenced (marker) >>"));
  const auto input = save(*pdf, "in.pdf", {.keep_unreferenced = true});

  // On Linux each entry of /proc/self/task is one thread of this process, so the count before and
  // after the run shows whether it left threads started.
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
  };
  const auto threads_before = threads();
  auto stats = run(input);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(threads(), threads_before) << "no image to work on, yet helpers were started";
  EXPECT_EQ(stats->images_seen, 0u);
  EXPECT_EQ(stats->images_processed, 0u);
  EXPECT_FALSE(stats->used_original);
  EXPECT_LT(fs::file_size(output), fs::file_size(input));
  auto written = fixtures::read(output);
  for (QPDFObjectHandle object : written->getAllObjects()) {
    EXPECT_FALSE(object.isDictionary() && object.hasKey("/Unreferenced"));
  }
  auto pages = QPDFPageDocumentHelper(*written).getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  // document(1) already holds one page, so pages[1] is the text page added above.
  QPDFObjectHandle contents = pages[1].getObjectHandle().getKey("/Contents");
  EXPECT_TRUE(contents.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  EXPECT_TRUE(fixtures::qpdf_check(output));
}

// Level-1 deflate output, stored under two spellings of the same filter. The raw bytes and the
// filter entry must both come back exactly as written.
TEST_F(RecompressTest, FilteredStreamsAreWrittenAsStored) {
  // Lightly compressed content: recompressing it would change its bytes. qpdf's writer can be
  // made to unpack and repack a one-element filter array; the run must not let it.
  std::vector<uint8_t> text;
  for (int i = 0; i < 100; ++i) {
    for (char c : std::string("BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n")) text.push_back(c);
  }
  // compressBound gives the largest size that compress2 can produce. The string is cut to the true
  // size once compress2 has reported it.
  uLongf size = compressBound(text.size());
  std::string packed(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, text.data(), text.size(), 1),
            Z_OK);
  packed.resize(size);
  auto pdf = fixtures::document(2);
  auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  const char* filters[] = {"[/FlateDecode]", "/FlateDecode"};
  for (size_t i = 0; i < 2; ++i) {
    pages[i]
        .getObjectHandle()
        .getKey("/Contents")
        .replaceStreamData(packed, QPDFObjectHandle::parse(filters[i]),
                           QPDFObjectHandle::newNull());
  }
  // Dropping this 5000-byte stream makes the output smaller than the input, so the run writes its
  // own result instead of a copy of the input, which is what the test has to inspect.
  pdf->newStream(std::string(5000, 'u'));  // unreferenced: the output ends up smaller
  const auto input = save(*pdf, "in.pdf", {.keep_unreferenced = true});
  auto stats = run(input);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  ASSERT_FALSE(stats->used_original);
  auto written = fixtures::read(output);
  auto written_pages = QPDFPageDocumentHelper(*written).getAllPages();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(filters[i]);
    QPDFObjectHandle contents = written_pages[i].getObjectHandle().getKey("/Contents");
    EXPECT_EQ(fixtures::raw_data(contents), packed);
    EXPECT_EQ(contents.getDict().getKey("/Filter").unparse(),
              QPDFObjectHandle::parse(filters[i]).unparse());
  }
}

// A document that the run cannot make smaller: objects written without spaces, so that the
// writer's own layout is larger, and an image (line art) that is kept as stored.
std::string tight_document() {
  // The line art stays as stored and the 30 small dictionaries are reachable from the catalog, so
  // pruning keeps them. The writer's spaced layout of them therefore outgrows the input.
  const std::string art = fixtures::deflate(fixtures::line_art(64, 64).pixels);
  std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Count 1/Kids[3 0 R]>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 64 64]/Contents 4 0 R/Resources<</XObject<</Im0 "
      "5 0 R>>>>>>",
      "<</Length 20>>stream\nq 64 0 0 64 0 0 cm \nendstream",
      "<</Subtype/Image/Width 64/Height 64/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter"
      "/FlateDecode/Length " +
          std::to_string(art.size()) + ">>stream\n" + art + "\nendstream",
  };
  std::string extra;
  for (int i = 0; i < 30; ++i) {
    objects.push_back("<</A " + std::to_string(i) + ">>");
    extra += std::to_string(objects.size()) + " 0 R ";
  }
  // The catalog is written again only now, once the numbers of the extra objects are known: after
  // each push, objects.size() is the number of the object just added (6 through 35).
  objects[0] = "<</Type/Catalog/Pages 2 0 R/Extra[" + extra + "]>>";
  return fixtures::handmade_pdf(objects, "/Root 1 0 R");
}

// The rule holds whether or not encryption is to be kept, and the output must then be the input's
// bytes exactly.
TEST_F(RecompressTest, ResultThatIsNotSmallerIsACopyOfTheInput) {
  const auto input = fixtures::spit(folder / "tight.pdf", tight_document());
  for (bool preserve : {false, true}) {
    auto stats = run(input, kPlain, std::nullopt, preserve);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_TRUE(stats->used_original);
    EXPECT_EQ(stats->images_seen, 1u);
    EXPECT_EQ(stats->images_processed, 0u);
    EXPECT_EQ(fixtures::slurp(output), fixtures::slurp(input));
  }
}

// The copy of the input is the file as the run read it at the start, whole (with what comes
// before its header), whatever the file holds once the result turns out not to be smaller.
TEST_F(RecompressTest, AnInputThatChangesDuringTheRunIsNotWhatIsKept) {
  // The line ahead of the PDF header must survive as well, since what is kept is the whole file as
  // it was read, not only the part from the header on.
  const std::string original = "sent through a mail gateway\r\n" + tight_document();
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
  } changes[] = {
      {"cut to half", [&](const fs::path& path) { fs::resize_file(path, original.size() / 2); }},
      {"rewritten", [&](const fs::path& path) { fixtures::spit(path, std::string(1 << 16, 'x')); }},
      {"removed", [](const fs::path& path) { fs::remove(path); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const auto input = fixtures::spit(folder / "in.pdf", original);
    // The cancel callback never cancels. When the run reaches the compressed point, it changes the
    // input on disk, after the run has read it and before the result is compared with it.
    auto stats = engine::detail::run_recompression(
        input, output, kPlain,
        [&](CancelPoint point) {
          if (point == CancelPoint::compressed) c.change(input);
          return false;
        },
        std::nullopt, false);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_TRUE(stats->used_original);
    EXPECT_EQ(fixtures::slurp(output), original);
  }
}

// The line art must come back with its stored Flate bytes untouched, while the photograph is
// written as DCT. images_processed counts only the image that was replaced.
TEST_F(RecompressTest, LineArtStaysBitForBitWhileThePhotographIsReencoded) {
  auto pdf = empty_pdf();
  QPDFObjectHandle art = fixtures::flate_image(*pdf, fixtures::line_art(300, 300));
  QPDFObjectHandle picture = fixtures::flate_image(*pdf, fixtures::photo(300, 300));
  fixtures::add_image_page(*pdf, art, 300, 300);
  fixtures::add_image_page(*pdf, picture, 300, 300);
  const auto input = save(*pdf, "mixed.pdf");

  auto stats = run(input);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(stats->images_seen, 2u);
  EXPECT_EQ(stats->images_processed, 1u);
  EXPECT_EQ(stats->images_downsampled, 0u);
  auto written = fixtures::read(output);
  auto original = fixtures::read(input);
  EXPECT_EQ(fixtures::raw_data(page_image(*written, 0)),
            fixtures::raw_data(page_image(*original, 0)));
  EXPECT_TRUE(page_image(*written, 0).getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  EXPECT_TRUE(page_image(*written, 1).getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
  EXPECT_TRUE(fixtures::qpdf_check(output));
}

// A photograph stored with a PNG row filter on every row, so that it decodes only under its
// "DecodeParms" (qpdf syntax; references to objects of `pdf` allowed).
QPDFObjectHandle predicted_photo(QPDF& pdf, const std::string& filter,
                                 const std::string& parameters) {
  // Every row gets a leading 0 tag (the PNG row filter that leaves the row as it is), so the data
  // is 300 × (1 + 900) bytes and reads as pixels only once the predictor strips the tags.
  const image_codec::Image photo = fixtures::photo(300, 300);
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < photo.height; ++y) {
    rows.push_back(0);
    const auto row = photo.pixels.begin() + std::ptrdiff_t{y} * photo.width * 3;
    rows.insert(rows.end(), row, row + std::ptrdiff_t{photo.width} * 3);
  }
  QPDFObjectHandle stream = pdf.newStream(fixtures::deflate(rows));
  QPDFObjectHandle entries = QPDFObjectHandle::parse(
      &pdf,
      "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /BitsPerComponent 8 "
      "/ColorSpace /DeviceRGB /Filter " +
          filter + " /DecodeParms " + parameters + " >>");
  // Entries parsed from the text overwrite those that newStream put into the stream's dictionary.
  for (const auto& [key, value] : entries.getDictAsMap()) stream.getDict().replaceKey(key, value);
  return stream;
}

// The image's samples are decoded away from the document, so its filter parameters are taken
// along with every reference inside them resolved.
TEST_F(RecompressTest, FilterParametersHeldByReferenceAreFollowed) {
  // Predictor 15 marks PNG rows whose tags choose the filter per row, with 3 colours per pixel.
  // Each case appends the column count 300 itself or a reference to it.
  const std::string predictor = "/Predictor 15 /Colors 3 /Columns ";
  struct Case {
    const char* name;
    std::string filter;
    std::function<std::string(QPDF&)> parameters;
  };
  // makeIndirectObject adds the object to the document, and unparse of the handle it returns gives
  // the "N 0 R" text that is then spliced into the parameters.
  const auto object = [](QPDF& pdf, const std::string& text) {
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, text)).unparse();
  };
  const Case cases[] = {
      {"written in place", "/FlateDecode", [&](QPDF&) { return "<< " + predictor + "300 >>"; }},
      {"a dictionary of its own", "/FlateDecode",
       [&](QPDF& pdf) { return object(pdf, "<< " + predictor + "300 >>"); }},
      {"an array holding a reference", "[/FlateDecode]",
       [&](QPDF& pdf) { return "[" + object(pdf, "<< " + predictor + "300 >>") + "]"; }},
      {"a value held by reference", "/FlateDecode",
       [&](QPDF& pdf) { return "<< " + predictor + object(pdf, "300") + " >>"; }},
      {"references two levels down", "[/FlateDecode]",
       [&](QPDF& pdf) {
         return "[" + object(pdf, "<< " + predictor + object(pdf, "300") + " >>") + "]";
       }},
  };
  // Whatever form the parameters take, the photograph must be decoded and replaced by DCT data,
  // and the written image must carry no /DecodeParms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = empty_pdf();
    fixtures::add_image_page(*pdf, predicted_photo(*pdf, c.filter, c.parameters(*pdf)), 300, 300);
    const auto input = save(*pdf, "predicted.pdf");
    auto stats = run(input);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_EQ(stats->images_processed, 1u);
    auto result = fixtures::read(output);
    QPDFObjectHandle written = page_image(*result);
    EXPECT_TRUE(written.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_FALSE(written.getDict().hasKey("/DecodeParms"));
  }
}

// Each expected size is the drawn size in inches times the dpi, capped at 1200. For example, 100
// points at 150 dpi is 208.3 pixels, which becomes 208; a JPEG is then still reduced although 208
// is no DCT scale of 1200.
TEST_F(RecompressTest, ImagesAreDownsampledToTheirLargestDrawnSize) {
  const struct {
    const char* name;
    bool jpeg;
    double drawn;  // points; 0: the image is in the resources but never drawn
    uint32_t dpi;
    uint32_t expected;
  } cases[] = {
      {"flate at 150 dpi", false, 144, 150, 300},
      {"jpeg at 150 dpi (a DCT scale)", true, 144, 150, 300},
      {"jpeg between DCT scales", true, 100, 150, 208},
      {"flate at 600 dpi", false, 144, 600, 1200},
      {"jpeg at 600 dpi", true, 144, 600, 1200},
      {"never drawn", true, 0, 150, 1200},
  };
  const auto picture = fixtures::photo(1200, 1200);
  const std::string jpeg = fixtures::jpeg_bytes(picture, 95);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = empty_pdf();
    QPDFObjectHandle image = c.jpeg ? fixtures::jpeg_image(*pdf, jpeg, 1200, 1200)
                                    : fixtures::flate_image(*pdf, picture);
    QPDFObjectHandle page = fixtures::add_image_page(*pdf, image, c.drawn, c.drawn);
    // An empty content stream leaves the image in the page's resources without drawing it, so
    // there is no drawn size to shrink it to and it keeps its 1200 pixels.
    if (c.drawn == 0) {
      page.getKey("/Contents")
          .replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    const auto input = save(*pdf, "in.pdf");
    auto stats = run(input, {c.dpi, 40, false, false});
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_EQ(stats->images_downsampled, c.expected < 1200 ? 1u : 0u);
    EXPECT_EQ(stats->images_processed, 1u);
    auto written_pdf = fixtures::read(output);
    QPDFObjectHandle written = page_image(*written_pdf);
    EXPECT_EQ(written.getDict().getKey("/Width").getIntValue(), c.expected);
    EXPECT_EQ(written.getDict().getKey("/Height").getIntValue(), c.expected);
    // The written stream's own data is decoded as well, so the dictionary's /Width and /Height
    // cannot pass while the encoded picture has another size.
    auto decoded = image_codec::decode(
        std::span(reinterpret_cast<const uint8_t*>(fixtures::raw_data(written).data()),
                  fixtures::raw_data(written).size()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_TRUE(same_size({decoded->width, decoded->height}, {c.expected, c.expected}));
  }
}

TEST_F(RecompressTest, ReplacementNeedsMoreThan128BytesOfGain) {
  // The stored JPEG is padded after its end marker, which decoders ignore, so that the run's
  // re-encoding is exactly 128 or 129 bytes shorter than what is stored.
  const std::string stored = fixtures::jpeg_bytes(fixtures::photo(160, 120), 20);
  auto decoded = image_codec::decode(
      std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
  ASSERT_TRUE(decoded.has_value());
  const std::string reencoded = fixtures::jpeg_bytes(*decoded, 50);
  // stored ≤ reencoded + 127 here, so resizing to reencoded + gain only ever appends zero bytes,
  // even for the smallest gain of 127, and never cuts into the JPEG.
  ASSERT_GT(reencoded.size() + 128, stored.size()) << "the fixture needs room for padding";
  for (const size_t gain : {size_t{127}, size_t{128}, size_t{129}, size_t{400}}) {
    SCOPED_TRACE(gain);
    std::string padded = stored;
    padded.resize(reencoded.size() + gain, '\0');
    auto pdf = empty_pdf();
    fixtures::add_image_page(*pdf, fixtures::jpeg_image(*pdf, padded, 160, 120), 10, 10);
    const auto input = save(*pdf, "in.pdf");
    // 10 points at 9600 dpi is about 1333 pixels, more than the image's 160, so nothing is
    // downsampled. Quality 50 matches `reencoded`, so the gain is exactly the padding plus the
    // stored size minus the re-encoded size.
    auto stats = run(input, {9600, 50, false, false});
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    const bool replaced = gain > 128;
    EXPECT_EQ(stats->images_processed, replaced ? 1u : 0u);
    auto written = fixtures::read(output);
    EXPECT_EQ(fixtures::raw_data(page_image(*written)), replaced ? reencoded : padded);
  }
}

TEST_F(RecompressTest, ReplacedStreamsGetANewDictionaryAndKeepTheirOtherEntries) {
  // Black-and-white candidates are stored as JPEG: stored losslessly, such flat pictures would
  // count as graphics and stay as they are.
  auto high_contrast = image_codec::to_gray8(fixtures::neutral_photo(256, 256));
  // Thresholding at 128 leaves only two sample values, 10 and 250, far apart.
  for (uint8_t& sample : high_contrast.pixels) sample = sample > 128 ? 250 : 10;
  const struct {
    const char* name;
    image_codec::Image image;
    bool jpeg;
    AdvancedCompressionSettings settings;
    const char* color_space;
    image_codec::PixelFormat decoded_as;
    uint64_t grayscale;
    uint64_t black_white;
  } cases[] = {
      {"colour",
       fixtures::photo(256, 256),
       false,
       {150, 60, true, true},
       "/DeviceRGB",
       image_codec::PixelFormat::rgb8,
       0,
       0},
      {"neutral to grey",
       fixtures::neutral_photo(256, 256),
       false,
       {150, 60, true, true},
       "/DeviceGray",
       image_codec::PixelFormat::gray8,
       1,
       0},
      {"neutral kept in colour",
       fixtures::neutral_photo(256, 256),
       false,
       {150, 60, false, false},
       "/DeviceRGB",
       image_codec::PixelFormat::rgb8,
       0,
       0},
      {"neutral with black-and-white only",
       fixtures::neutral_photo(256, 256),
       false,
       {150, 60, false, true},
       "/DeviceRGB",
       image_codec::PixelFormat::rgb8,
       0,
       0},
      {"black and white",
       high_contrast,
       true,
       {150, 60, false, true},
       "/DeviceGray",
       image_codec::PixelFormat::gray8,
       0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = empty_pdf();
    // /DecodeParms and /DP describe the old encoding and must be removed, while /Interpolate and
    // /Name must be carried over to the replacement.
    const std::string extra =
        "/DecodeParms << /Predictor 1 >> /DP << /Predictor 1 >> /Interpolate true /Name /Kept";
    // The black-and-white case is stored as a grey JPEG at quality 98. The other cases are stored
    // as Flate.
    QPDFObjectHandle image = c.jpeg ? fixtures::jpeg_image(*pdf, fixtures::jpeg_bytes(c.image, 98),
                                                           256, 256, "/DeviceGray", extra)
                                    : fixtures::flate_image(*pdf, c.image, extra);
    fixtures::add_image_page(*pdf, image, 200, 200);
    const auto input = save(*pdf, "in.pdf");
    auto stats = run(input, c.settings);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_EQ(stats->images_processed, 1u);
    EXPECT_EQ(stats->images_grayscale, c.grayscale);
    EXPECT_EQ(stats->images_black_white, c.black_white);
    auto written = fixtures::read(output);
    QPDFObjectHandle dictionary = page_image(*written).getDict();
    EXPECT_TRUE(dictionary.getKey("/ColorSpace").isNameAndEquals(c.color_space));
    EXPECT_TRUE(dictionary.getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_EQ(dictionary.getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_EQ(dictionary.getKey("/Width").getIntValue(), 256);
    EXPECT_EQ(dictionary.getKey("/Height").getIntValue(), 256);
    EXPECT_FALSE(dictionary.hasKey("/DecodeParms"));
    EXPECT_FALSE(dictionary.hasKey("/DP"));
    EXPECT_TRUE(dictionary.getKey("/Interpolate").isBool());
    EXPECT_TRUE(dictionary.getKey("/Name").isNameAndEquals("/Kept"));
    EXPECT_TRUE(dictionary.getKey("/Type").isNameAndEquals("/XObject"));
    const std::string data = fixtures::raw_data(page_image(*written));
    // The written /Length must agree with the bytes actually stored.
    EXPECT_EQ(dictionary.getKey("/Length").getIntValue(), static_cast<long long>(data.size()));
    auto decoded =
        image_codec::decode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->format, c.decoded_as);
  }
}

// The dictionary claims 50 × 50 and an ICC colour space. The JPEG itself is 240 × 120 RGB, and the
// written dictionary must take the JPEG's values. At 72 dpi, 240 × 120 points is exactly the pixel
// size, so no downsampling alters the numbers.
TEST_F(RecompressTest, JpegWhoseDictionaryMisstatesItsSizeGetsTheTrueSize) {
  auto pdf = empty_pdf();
  const std::string jpeg = fixtures::jpeg_bytes(fixtures::photo(240, 120), 97);
  fixtures::add_image_page(*pdf, fixtures::jpeg_image(*pdf, jpeg, 50, 50, "[/ICCBased 5 0 R]"), 240,
                           120);
  const auto input = save(*pdf, "in.pdf");
  auto stats = run(input, {72, 50, false, false});
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  ASSERT_EQ(stats->images_processed, 1u);
  auto written = fixtures::read(output);
  QPDFObjectHandle dictionary = page_image(*written).getDict();
  EXPECT_EQ(dictionary.getKey("/Width").getIntValue(), 240);
  EXPECT_EQ(dictionary.getKey("/Height").getIntValue(), 120);
  EXPECT_TRUE(dictionary.getKey("/ColorSpace").isNameAndEquals("/DeviceRGB"));
}

// Images the run cannot or must not re-encode stay exactly as stored, and the run succeeds.
TEST_F(RecompressTest, UnsuitableAndDamagedImagesStayAsStored) {
  const auto picture = fixtures::photo(64, 64);
  const std::string flate = fixtures::deflate(picture.pixels);
  std::string huge_jpeg = fixtures::jpeg_bytes(picture, 90);
  // The SOF0 marker. Past it come 2 bytes of length and 1 of precision, then the height and the
  // width as 2-byte big-endian values, which is where the replacement at +5 writes.
  const size_t sof = huge_jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  huge_jpeg.replace(sof + 5, 4, "\x75\x30\x75\x30");  // 30000 x 30000
  std::string wide = fixtures::jpeg_bytes(picture, 90);
  const std::string dims = "/Type /XObject /Subtype /Image /BitsPerComponent 8 ";
  const struct {
    const char* name;
    std::string dictionary;
    std::string data;
  } cases[] = {
      {"Width larger than the data",
       "<< " + dims + "/Width 65 /Height 64 /ColorSpace /DeviceRGB /Filter /FlateDecode >>", flate},
      {"Height smaller than the data",
       "<< " + dims + "/Width 64 /Height 63 /ColorSpace /DeviceRGB /Filter /FlateDecode >>", flate},
      {"huge dimensions",
       "<< " + dims + "/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /Filter /FlateDecode >>",
       flate},
      {"truncated Flate",
       "<< " + dims + "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter /FlateDecode >>",
       flate.substr(0, flate.size() / 2)},
      {"16-bit samples",
       "<< /Type /XObject /Subtype /Image /Width 32 /Height 64 /BitsPerComponent 16 /ColorSpace "
       "/DeviceRGB /Filter /FlateDecode >>",
       flate},
      {"1-bit samples",
       "<< /Type /XObject /Subtype /Image /Width 512 /Height 192 /BitsPerComponent 1 /ColorSpace "
       "/DeviceGray /Filter /FlateDecode >>",
       flate},
      {"soft mask",
       "<< " + dims +
           "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter /FlateDecode /SMask MASK >>",
       flate},
      {"colour-key mask",
       "<< " + dims +
           "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter /FlateDecode /Mask [0 10 0 10 0 "
           "10] >>",
       flate},
      {"indexed colour space",
       "<< " + dims +
           "/Width 64 /Height 64 /ColorSpace [/Indexed /DeviceRGB 0 <000000>] /Filter "
           "/FlateDecode >>",
       flate},
      {"Flate then DCT",
       "<< " + dims +
           "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode] >>",
       flate},
      {"LZW", "<< " + dims + "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter /LZWDecode >>",
       flate},
      {"JPEG declaring 30000 x 30000",
       "<< " + dims + "/Width 30000 /Height 30000 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
       huge_jpeg},
      {"JPEG that is not a JPEG",
       "<< " + dims + "/Width 64 /Height 64 /ColorSpace /DeviceRGB /Filter /DCTDecode >>", flate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = empty_pdf();
    // A soft mask is an image of its own: flat grey, which stays as stored too.
    std::string dictionary = c.dictionary;
    // MASK is replaced by a reference to a real flat grey image, which the run also finds as an
    // image of its own.
    if (const size_t at = dictionary.find("MASK"); at != std::string::npos) {
      image_codec::Image flat{64, 64, image_codec::PixelFormat::gray8,
                              std::vector<uint8_t>(64 * 64, 200)};
      dictionary.replace(at, 4, fixtures::flate_image(*pdf, flat).unparse());
    }
    QPDFObjectHandle image = pdf->newStream(c.data);
    // ditems lists the parsed dictionary's entries, which then overwrite the stream's own.
    for (const auto& [key, value] : QPDFObjectHandle::parse(pdf.get(), dictionary).ditems()) {
      image.getDict().replaceKey(key, value);
    }
    fixtures::add_image_page(*pdf, image, 10, 10);
    // Dropped by the run, so that the output is smaller and not a copy of the input.
    pdf->newStream(std::string(20000, 'u'));
    const auto input = save(*pdf, "in.pdf", {.keep_unreferenced = true});
    // 72 dpi, quality 30 and both conversions on: settings under which a suitable image would be
    // shrunk and re-encoded, so only its unsuitability keeps each one as stored.
    auto stats = run(input, {72, 30, true, true});
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    // Two images are seen only in the soft-mask case, where the mask image was substituted for
    // MASK.
    EXPECT_EQ(stats->images_seen, dictionary == c.dictionary ? 1u : 2u);
    EXPECT_FALSE(stats->used_original);
    EXPECT_EQ(stats->images_processed, 0u);
    auto written_pdf = fixtures::read(output);
    QPDFObjectHandle written = page_image(*written_pdf);
    EXPECT_EQ(fixtures::raw_data(written), c.data);
    // /Width is compared as text with the value written in the case, so the dictionary must come
    // through unchanged.
    EXPECT_EQ(written.getDict().getKey("/Width").unparse(),
              QPDFObjectHandle::parse(pdf.get(), dictionary).getKey("/Width").unparse());
  }
}

// Half of a JPEG, an inline image, a form XObject whose content draws itself, and trailing garbage
// in the page's content.
TEST_F(RecompressTest, TruncatedJpegAndImageFreeContentNeverBreakTheRun) {
  auto pdf = empty_pdf();
  const std::string jpeg = fixtures::jpeg_bytes(fixtures::photo(300, 200), 90);
  fixtures::add_image_page(
      *pdf, fixtures::jpeg_image(*pdf, jpeg.substr(0, jpeg.size() / 2), 300, 200), 300, 200);
  // Inline images, damaged content and a form that draws itself.
  QPDFObjectHandle form = pdf->newStream(std::string("/Self Do"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
  form_resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
  form_resources.getKey("/XObject").replaceKey("/Self", form);
  form.getDict().replaceKey("/Resources", form_resources);
  QPDFObjectHandle page = fixtures::add_page(
      *pdf, "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI q 9 0 0 9 0 0 cm /Self Do Q ) ] >>");
  page.getKey("/Resources").replaceKey("/XObject", form_resources.getKey("/XObject"));
  const auto input = save(*pdf, "in.pdf");
  auto stats = run(input);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  // Only the truncated JPEG is counted: neither the inline image nor the form is an image XObject.
  EXPECT_EQ(stats->images_seen, 1u);
  // (qpdf --check would report the damaged content, which is kept as it was.)
  auto written = fixtures::read(output);
  auto pages = QPDFPageDocumentHelper(*written).getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  // The second page's content must come back byte for byte, damaged tail included.
  auto content = pages[1].getObjectHandle().getKey("/Contents").getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content->getBuffer()), content->getSize()),
            std::string("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI q 9 0 0 9 0 0 cm /Self Do Q ) ] "
                        ">>"));
}

// The cancel checks: their places in the run, and that stopping at any of them leaves no file.
class CancelTest : public RecompressTest {
 protected:
  // Three image pages: a photograph that gets re-encoded, line art that stays as stored, and a
  // stream marked /Image whose data cannot be read as one.
  fs::path input_with_images() {
    auto pdf = empty_pdf();
    fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::photo(200, 200)), 50, 50);
    fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::line_art(200, 200)), 50,
                             50);
    QPDFObjectHandle bad = pdf->newStream(std::string("not an image"));
    bad.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    fixtures::add_image_page(*pdf, bad, 50, 50);
    return save(*pdf, "in.pdf");
  }

  // The points the run passes for `input`, in order, derived from its objects: the photograph
  // is decoded and encoded, the line art only decoded, the unreadable image neither.
  std::vector<CancelPoint> expected_points(const fs::path& input) {
    // The order of the object points follows getAllObjects, and the expected list assumes the run
    // visits the objects in that same order.
    auto pdf = fixtures::read(input);
    const QPDFObjGen photo = page_image(*pdf, 0).getObjGen();
    const QPDFObjGen art = page_image(*pdf, 1).getObjGen();
    std::vector<CancelPoint> points{CancelPoint::start, CancelPoint::opened};
    for (QPDFObjectHandle object : pdf->getAllObjects()) {
      points.push_back(CancelPoint::object);
      if (object.getObjGen() == photo || object.getObjGen() == art) {
        points.push_back(CancelPoint::decoded);
      }
      if (object.getObjGen() == photo) points.push_back(CancelPoint::encoding);
    }
    points.insert(points.end(),
                  {CancelPoint::images_done, CancelPoint::pruned, CancelPoint::compressed});
    return points;
  }
};

TEST_F(CancelTest, ChecksComeAtTheirPlacesInOrder) {
  const auto input = input_with_images();
  std::vector<CancelPoint> seen;
  // Every point is recorded and none cancels, so `seen` is the full sequence of a completed run.
  auto stats = engine::detail::run_recompression(
      input, output, kPlain,
      [&](CancelPoint point) {
        seen.push_back(point);
        return false;
      },
      std::nullopt, false);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(stats->images_processed, 1u);
  EXPECT_EQ(seen, expected_points(input));
}

TEST_F(CancelTest, StoppingAtAnyCheckLeavesNoOutput) {
  const auto input = input_with_images();
  const size_t checks = expected_points(input).size();
  // For each k, the callback returns true on its call numbered k from 0. The run must then stop
  // with no further call and remove whatever output it had begun.
  for (size_t stop_at = 0; stop_at < checks; ++stop_at) {
    SCOPED_TRACE(stop_at);
    size_t calls = 0;
    auto stats = engine::detail::run_recompression(
        input, output, kPlain, [&](CancelPoint) { return calls++ == stop_at; }, std::nullopt,
        false);
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().text(), "Compression cancelled");
    EXPECT_EQ(calls, stop_at + 1);
    EXPECT_FALSE(fs::exists(output));
  }
}

// A flag that is already set stops the run before it touches anything: an existing output keeps
// its content, and a missing input yields the cancel text rather than an IO error.
TEST_F(CancelTest, FlagSetBeforehandStopsAtOnceAndLeavesAnExistingOutputAlone) {
  const auto input = input_with_images();
  fixtures::spit(output, "earlier content");
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto stopped = pdf_compress::compress_pdf_images_with_options(input, output, kPlain, flag,
                                                                std::nullopt, false);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text(), "Compression cancelled");
  EXPECT_EQ(fixtures::slurp(output), "earlier content");
  // A missing input is not even opened.
  EXPECT_EQ(pdf_compress::compress_pdf_images_with_options(folder / "missing.pdf", output, kPlain,
                                                           flag, std::nullopt, false)
                .error()
                .text(),
            "Compression cancelled");

  // Once the flag is cleared, the same flag object lets a run finish.
  flag->store(false);
  auto finished = pdf_compress::compress_pdf_images_with_options(input, output, kPlain, flag,
                                                                 std::nullopt, false);
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(output));
}

// Encrypted inputs: the password rule, re-encryption and its identifier.
class EncryptedInputTest : public RecompressTest {
 protected:
  // A document with a photograph, so that the decrypted result is smaller than the input.
  fs::path encrypted(Encryption kind, const std::string& user, const std::string& name) {
    // The photograph gives the run something to shrink, so the decrypted or re-encrypted result
    // comes out smaller than the input.
    auto pdf = fixtures::document(1);
    fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::photo(160, 160)), 80, 80);
    return save(*pdf, name, {.encryption = kind, .user_password = user, .owner_password = "owner"});
  }

  // Many small objects written without spaces: the writer's own layout is larger, so the run's
  // output is never smaller than this input.
  fs::path compact_encrypted(const std::string& user, bool with_id) {
    // The second slot holds an empty string until the forty page references are known.
    std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", ""};
    std::string kids;
    for (int i = 0; i < 40; ++i) {
      objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>");
      kids += std::to_string(i + 3) + " 0 R ";
    }
    objects[1] = "<</Type/Pages/Count 40/Kids[" + kids + "]>>";
    // The first /ID string feeds the O and U values. Without an /ID they are computed from an
    // empty identifier, and the file gets no /ID entry.
    const std::string id = with_id ? std::string(16, 'i') : std::string();
    std::string o, u;
    // V 1, R 2 and a 5-byte (40-bit) key matching /Length 40, with permissions -4 and metadata
    // encrypted.
    QPDF::compute_encryption_O_U(user.c_str(), "owner", 1, 2, 5, -4, true, id, o, u);
    objects.push_back("<</Filter/Standard/V 1/R 2/Length 40/P -4/O<" + QUtil::hex_encode(o) +
                      ">/U<" + QUtil::hex_encode(u) + ">>>");
    // The encryption dictionary is the last object pushed, so its number is objects.size().
    std::string trailer = "/Root 1 0 R /Encrypt " + std::to_string(objects.size()) + " 0 R";
    if (with_id) trailer += " /ID [<" + QUtil::hex_encode(id) + "><" + QUtil::hex_encode(id) + ">]";
    return fixtures::spit(folder / ("compact-" + user + (with_id ? ".pdf" : "-no-id.pdf")),
                          fixtures::handmade_pdf(objects, trailer));
  }
};

// With no password or an empty one the input counts as protected, and a wrong one counts as
// incorrect. Neither writes an output, while either the user or the owner password opens the input
// and gives an unencrypted result.
TEST_F(EncryptedInputTest, PasswordRules) {
  for (Encryption kind : {Encryption::rc4_40, Encryption::aes_128, Encryption::aes_256}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto input = encrypted(kind, "user", "locked.pdf");
    // The output is removed first, so the exists check below reflects only the three failing runs.
    fs::remove(output);
    EXPECT_EQ(run(input).error().text(), "encrypted_pdf|This PDF is password protected");
    EXPECT_EQ(run(input, kPlain, std::string()).error().text(),
              "encrypted_pdf|This PDF is password protected");
    EXPECT_EQ(run(input, kPlain, std::string("wrong")).error().text(),
              "wrong_password|The PDF password is incorrect");
    EXPECT_FALSE(fs::exists(output));
    for (const char* password : {"user", "owner"}) {
      auto stats = run(input, kPlain, std::string(password));
      ASSERT_TRUE(stats.has_value()) << stats.error().text();
      EXPECT_EQ(stats->images_processed, 1u);
      EXPECT_FALSE(fixtures::read(output)->isEncrypted()) << password;
    }
  }
}

// Whichever password opened the input, the output uses it as both the user and the owner password,
// with AES-128 (V 4, R 4, AESV2), every permission, and the input's /ID.
TEST_F(EncryptedInputTest, ReencryptionUsesAes128WithThePasswordForBothRoles) {
  for (Encryption kind : {Encryption::rc4_40, Encryption::aes_128, Encryption::aes_256}) {
    for (const std::string password : {"user", "owner"}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + password);
      const auto input = encrypted(kind, "user", "locked.pdf");
      auto stats = run(input, kPlain, password, true);
      ASSERT_TRUE(stats.has_value()) << stats.error().text();
      EXPECT_FALSE(stats->used_original);
      EXPECT_TRUE(fixtures::qpdf_check(output, password));

      auto written = fixtures::read(output, password);
      EXPECT_TRUE(written->userPasswordMatched());
      EXPECT_TRUE(written->ownerPasswordMatched());
      int R = 0, P = 0, V = 0;
      QPDF::encryption_method_e streams{}, strings{}, files{};
      ASSERT_TRUE(written->isEncrypted(R, P, V, streams, strings, files));
      EXPECT_EQ(V, 4);
      EXPECT_EQ(R, 4);
      EXPECT_EQ(streams, QPDF::e_aes);
      EXPECT_EQ(strings, QPDF::e_aes);
      EXPECT_EQ(P, -4);  // every permission bit
      EXPECT_TRUE(written->allowAccessibility() && written->allowExtractAll() &&
                  written->allowPrintLowRes() && written->allowPrintHighRes() &&
                  written->allowModifyAssembly() && written->allowModifyForm() &&
                  written->allowModifyAnnotation() && written->allowModifyOther() &&
                  written->allowModifyAll());
      QPDFObjectHandle dictionary = written->getTrailer().getKey("/Encrypt");
      EXPECT_TRUE(dictionary.getKey("/StmF").isNameAndEquals("/StdCF"));
      EXPECT_TRUE(dictionary.getKey("/StrF").isNameAndEquals("/StdCF"));
      EXPECT_TRUE(
          dictionary.getKey("/CF").getKey("/StdCF").getKey("/CFM").isNameAndEquals("/AESV2"));
      // /EncryptMetadata passes when it is absent or true; only an explicit false fails.
      EXPECT_FALSE(dictionary.getKey("/EncryptMetadata").isBool() &&
                   !dictionary.getKey("/EncryptMetadata").getBoolValue());
      EXPECT_EQ(written->getTrailer().getKey("/ID").unparse(),
                fixtures::read(input, "user")->getTrailer().getKey("/ID").unparse());
    }
  }
}

// The original is kept only when the output would be encrypted like it. A decrypted output stays
// even though it is larger.
TEST_F(EncryptedInputTest, KeepingTheOriginalDependsOnPreservingEncryption) {
  const auto input = compact_encrypted("user", true);
  // Decrypted output is never replaced by the encrypted input, even when it is larger.
  auto decrypted = run(input, kPlain, std::string("user"), false);
  ASSERT_TRUE(decrypted.has_value()) << decrypted.error().text();
  EXPECT_FALSE(decrypted->used_original);
  EXPECT_GT(fs::file_size(output), fs::file_size(input));
  EXPECT_FALSE(fixtures::read(output)->isEncrypted());
  // Re-encrypted output that is not smaller gives way to the input.
  auto reencrypted = run(input, kPlain, std::string("user"), true);
  ASSERT_TRUE(reencrypted.has_value()) << reencrypted.error().text();
  EXPECT_TRUE(reencrypted->used_original);
  EXPECT_EQ(fixtures::slurp(output), fixtures::slurp(input));
}

// A file that opens with the empty user password needs no password, and the run writes an
// unencrypted result whether or not encryption is to be kept.
TEST_F(EncryptedInputTest, EmptyUserPasswordCountsAsUnencrypted) {
  const auto input = encrypted(Encryption::aes_128, "", "owner-only.pdf");
  for (bool preserve : {false, true}) {
    auto stats = run(input, kPlain, std::nullopt, preserve);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_FALSE(stats->used_original);
    EXPECT_FALSE(fixtures::read(output)->isEncrypted());
  }
  // Not smaller: the encrypted input itself is copied.
  const auto tight = compact_encrypted("", true);
  auto stats = run(tight);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_TRUE(stats->used_original);
  EXPECT_EQ(fixtures::slurp(output), fixtures::slurp(tight));
}

// Re-encryption reuses the file's /ID, so an input without one fails with no output, while a plain
// decrypted run succeeds.
TEST_F(EncryptedInputTest, ReencryptionWithoutFileIdentifierFails) {
  const auto input = compact_encrypted("user", false);
  auto failed = run(input, kPlain, std::string("user"), true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "encryption_error|missing required dictionary key \"ID\"");
  EXPECT_FALSE(fs::exists(output));
  // Without re-encryption the identifier is not needed.
  auto decrypted = run(input, kPlain, std::string("user"), false);
  ASSERT_TRUE(decrypted.has_value()) << decrypted.error().text();
}

// Input failures carry the invalid_pdf prefix; output failures carry the write-failure text shown,
// followed by the OS message and code.
TEST_F(RecompressTest, FailureTexts) {
  const auto input = save(*fixtures::document(1), "in.pdf");
  fs::create_directory(folder / "a-folder.pdf");
  const fs::path fifo = folder / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const struct {
    fs::path input;
    fs::path output;
    std::string error;
  } cases[] = {
      {folder / "missing.pdf", folder / "out.pdf",
       "invalid_pdf|IO error: No such file or directory (os error 2)"},
      {fixtures::spit(folder / "text.pdf", "plain text"), folder / "out.pdf",
       "invalid_pdf|couldn't parse input: invalid file header"},
      {input, folder / "no" / "such" / "folder.pdf",
       "无法写入 PDF：No such file or directory (os error 2)"},
      {input, folder / "a-folder.pdf", "无法写入 PDF：Is a directory (os error 21)"},
      // A pipe (or a device) under the output's name is neither written nor replaced.
      {input, fifo, "无法写入 PDF：Output is not a regular file: " + fifo.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.string());
    auto stats = pdf_compress::compress_pdf_images(c.input, c.output, kPlain);
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().text(), c.error);
  }
  // The FIFO must still be a FIFO afterwards: the run neither replaced nor deleted it.
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// A linearized file keeps a trailer near its start, so a copy cut short is repaired into a
// document whose catalog is there but whose pages are gone.
std::string cut_linearized_document() {
  // Three linearized pages, cut in half.
  auto pdf = fixtures::document(3);
  QPDFWriter writer(*pdf);
  writer.setOutputMemory();
  writer.setLinearization(true);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  const std::string bytes(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  return bytes.substr(0, bytes.size() / 2);
}

TEST_F(RecompressTest, DocumentWithoutReadablePagesFails) {
  // A cut linearized file, a catalog whose /Pages object does not exist, and an empty page tree:
  // none of them yields a page.
  const std::string cases[] = {
      cut_linearized_document(),
      fixtures::handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>"}, "/Root 1 0 R"),
      fixtures::handmade_pdf(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
          "/Root 1 0 R"),
  };
  for (const auto& bytes : cases) {
    const auto input = fixtures::spit(folder / "in.pdf", bytes);
    auto stats = run(input);
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().text(), "invalid_pdf|The PDF has no readable pages");
    EXPECT_FALSE(fs::exists(output));
  }
}

// The table expects a 1000-byte original to replace outputs of 1000 and 1001 bytes and to leave
// 999 bytes alone. An empty output is left alone as well.
TEST_F(RecompressTest, KeepOriginalIfNotSmaller) {
  const std::string original(1000, 'i');
  const struct {
    size_t output_size;
    bool copied;
  } cases[] = {{999, false}, {1000, true}, {1001, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output_size);
    auto pending = base::PendingOutput::create(output);
    ASSERT_TRUE(pending.has_value()) << pending.error().text();
    ASSERT_TRUE(pending->write(std::string(c.output_size, 'o')));
    auto kept = pdf_compress::keep_original_if_not_smaller(original, *pending);
    ASSERT_TRUE(kept.has_value()) << kept.error().text();
    EXPECT_EQ(*kept, c.copied);
    EXPECT_EQ(fixtures::slurp(pending->path()),
              c.copied ? original : std::string(c.output_size, 'o'));
  }

  // The pending file is removed, so its size cannot be read.
  auto gone = base::PendingOutput::create(output);
  ASSERT_TRUE(gone.has_value());
  fs::remove(gone->path());
  EXPECT_EQ(pdf_compress::keep_original_if_not_smaller(original, *gone).error().text(),
            "无法读取压缩文件大小：No such file or directory (os error 2)");

  // A file-size limit stops the copy half way.
  auto limited = base::PendingOutput::create(output);
  ASSERT_TRUE(limited.has_value());
  ASSERT_TRUE(limited->write(std::string(2000, 'o')));
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // SIGXFSZ is ignored so that writing past the limit fails with EFBIG (27) instead of ending the
  // process. The old limit and handler are put back right after the call.
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = pdf_compress::keep_original_if_not_smaller(original, *limited);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, ignored);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "无法恢复原文件：File too large (os error 27)");
}

}  // namespace
}  // namespace tarnwick
