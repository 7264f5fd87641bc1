// The image loop on several threads: the same output and statistics as on one, the cancel
// checks in the same places and order, and helpers that stop early. Run under ThreadSanitizer
// too.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <regex>

#include <qpdf/QPDF.hh>

#include "base/helper_pool.h"
#include "detail/image_recompression.h"
#include "detail/recompression_run.h"
#include "engine/image_pdf_fixtures.h"
#include "engine/pdf_compress.h"
#include "support/pdf_fixtures.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using engine::detail::CancelPoint;
using engine::detail::ImageWork;
using pdf_compress::AdvancedCompressionSettings;
using pdf_compress::ImageCompressionStats;
using Stage = engine::detail::ImageOutcome::Stage;

// Samples stored with the PNG "Up" predictor on every row: decoded only with "DecodeParms".
QPDFObjectHandle predicted_image(QPDF& pdf, const image_codec::Image& image,
                                 const std::string& parameters) {
  const size_t row = size_t{image.width} * 3;
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < image.height; ++y) {
    rows.push_back(2);
    for (size_t x = 0; x < row; ++x) {
      const uint8_t above = y == 0 ? 0 : image.pixels[(y - 1) * row + x];
      rows.push_back(static_cast<uint8_t>(image.pixels[y * row + x] - above));
    }
  }
  QPDFObjectHandle stream = pdf.newStream(fixtures::deflate(rows));
  QPDFObjectHandle entries = QPDFObjectHandle::parse(
      &pdf, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                " /Height " + std::to_string(image.height) +
                " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode /DecodeParms " +
                parameters + " >>");
  for (const auto& [key, value] : entries.ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

// Every kind of image the run meets, several times over: Flate and JPEG photographs drawn small
// (downsampled) and large, neutral ones (grey or black-and-white), line art (kept), predicted
// samples (with direct and indirect parameters), an image on no page, one with a mask, one that
// does not decode and one too small to gain.
fs::path many_images(QPDF& pdf, const fs::path& path, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const uint32_t seed = static_cast<uint32_t>(round + 1);
    fixtures::add_image_page(pdf, fixtures::flate_image(pdf, fixtures::photo(300, 200, seed)), 72,
                             48);
    fixtures::add_image_page(
        pdf, fixtures::flate_image(pdf, fixtures::neutral_photo(240, 240, seed)), 300, 300);
    fixtures::add_image_page(pdf, fixtures::flate_image(pdf, fixtures::line_art(200, 150)), 100,
                             75);
    const auto jpeg = fixtures::jpeg_bytes(fixtures::photo(400, 300, seed + 50), 95);
    fixtures::add_image_page(pdf, fixtures::jpeg_image(pdf, jpeg, 400, 300), 100, 75);
    fixtures::add_image_page(pdf, fixtures::jpeg_image(pdf, jpeg, 400, 300), 600, 450);
    const auto grey = fixtures::jpeg_bytes(fixtures::neutral_photo(320, 200, seed), 92);
    fixtures::add_image_page(pdf, fixtures::jpeg_image(pdf, grey, 320, 200, "/DeviceRGB"), 90, 60);
    const auto predicted = fixtures::photo(180, 120, seed + 7);
    fixtures::add_image_page(
        pdf,
        predicted_image(pdf, predicted,
                        "<< /Predictor 12 /Colors 3 /Columns 180 /BitsPerComponent 8 >>"),
        60, 40);
    QPDFObjectHandle parameters = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Predictor 12 /Colors 3 /Columns 180 /BitsPerComponent 8 >>"));
    QPDFObjectHandle indirect = predicted_image(pdf, predicted, "null");
    indirect.getDict().replaceKey("/DecodeParms", parameters);
    fixtures::add_image_page(pdf, indirect, 60, 40);
    // References inside the parameters: a value, an array's element, and a tree of references
    // to shared objects far larger than any real parameters once written out.
    QPDFObjectHandle columns = pdf.makeIndirectObject(QPDFObjectHandle::newInteger(180));
    fixtures::add_image_page(
        pdf,
        predicted_image(pdf, predicted,
                        "<< /Predictor 12 /Colors 3 /Columns " + columns.unparse() + " >>"),
        60, 40);
    fixtures::add_image_page(
        pdf, predicted_image(pdf, predicted, "[ " + parameters.unparse() + " ]"), 60, 40);
    QPDFObjectHandle shared = QPDFObjectHandle::newArray();
    for (int level = 0; level < 40; ++level) {
      shared = pdf.makeIndirectObject(
          QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{shared, shared}));
    }
    fixtures::add_image_page(pdf,
                             predicted_image(pdf, predicted,
                                             "<< /Predictor 12 /Colors 3 /Columns 180 /Tree " +
                                                 shared.unparse() + " >>"),
                             60, 40);
    QPDFObjectHandle masked = fixtures::flate_image(pdf, fixtures::photo(64, 64, seed));
    masked.getDict().replaceKey("/SMask", pdf.newStream(std::string(64 * 64, '\xff')));
    fixtures::add_image_page(pdf, masked, 64, 64);
    QPDFObjectHandle broken = pdf.newStream(std::string("not an image"));
    broken.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    fixtures::add_image_page(pdf, broken, 50, 50);
    fixtures::add_image_page(pdf, fixtures::flate_image(pdf, fixtures::photo(4, 4, seed)), 4, 4);
    // Only referenced from the catalog, drawn on no page.
    pdf.getRoot().replaceKey("/Unplaced" + std::to_string(round),
                             fixtures::flate_image(pdf, fixtures::photo(500, 400, seed)));
  }
  return fixtures::write(pdf, path);
}

// The output without the second half of the trailer's "ID", which every save makes anew.
std::string without_fresh_id(const std::string& bytes) {
  static const std::regex id(R"((/ID\s*\[\s*<[0-9a-fA-F]*>\s*<)[0-9a-fA-F]*>)");
  return std::regex_replace(bytes, id, "$1>");
}

bool same_stats(const ImageCompressionStats& a, const ImageCompressionStats& b) {
  return a.images_seen == b.images_seen && a.images_processed == b.images_processed &&
         a.images_downsampled == b.images_downsampled && a.images_grayscale == b.images_grayscale &&
         a.images_black_white == b.images_black_white && a.used_original == b.used_original;
}

class ImagePipelineTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  fs::path input(int rounds) {
    auto pdf = QPDF::create();
    pdf->emptyPDF();
    return many_images(*pdf, folder / ("in-" + std::to_string(rounds) + ".pdf"), rounds);
  }

  Result<ImageCompressionStats> run(const fs::path& in, const fs::path& out,
                                    const AdvancedCompressionSettings& settings, size_t threads,
                                    const engine::detail::CancelCheck& cancelled = {},
                                    std::function<bool()> stop = {}) {
    return engine::detail::run_recompression(
        in, out, settings, cancelled, std::nullopt, false,
        ImageWork{threads, std::move(stop), engine::detail::kImageBytesInFlight, std::nullopt});
  }
};

TEST_F(ImagePipelineTest, AnyNumberOfThreadsGivesTheSameOutputAndStatistics) {
  const fs::path in = input(4);
  const AdvancedCompressionSettings settings[] = {{150, 62, false, false},
                                                  {160, 76, true, true},
                                                  {220, 88, false, false},
                                                  {72, 35, true, true}};
  for (const auto& s : settings) {
    SCOPED_TRACE(testing::Message() << s.target_dpi << " dpi, quality " << int(s.jpeg_quality));
    auto one = run(in, folder / "one.pdf", s, 1);
    ASSERT_TRUE(one.has_value()) << one.error().text();
    EXPECT_GT(one->images_processed, 0u);
    EXPECT_GT(one->images_downsampled, 0u);
    const std::string expected = without_fresh_id(fixtures::slurp(folder / "one.pdf"));
    for (size_t threads : {2u, 3u, 8u, 0u}) {
      SCOPED_TRACE(threads);
      auto many = run(in, folder / "many.pdf", s, threads);
      ASSERT_TRUE(many.has_value()) << many.error().text();
      EXPECT_TRUE(same_stats(*one, *many));
      EXPECT_TRUE(without_fresh_id(fixtures::slurp(folder / "many.pdf")) == expected);
    }
  }
}

TEST_F(ImagePipelineTest, ChecksComeInTheSameOrderAndAnyOfThemStopsTheRun) {
  const fs::path in = input(1);
  const fs::path out = folder / "out.pdf";
  const AdvancedCompressionSettings s{150, 62, true, true};
  auto record = [&](size_t threads) {
    std::vector<CancelPoint> seen;
    auto stats = run(in, out, s, threads, [&](CancelPoint point) {
      seen.push_back(point);
      return false;
    });
    EXPECT_TRUE(stats.has_value());
    return seen;
  };
  const std::vector<CancelPoint> sequential = record(1);
  EXPECT_EQ(record(6), sequential);
  fs::remove(out);

  for (size_t stop_at = 0; stop_at < sequential.size(); ++stop_at) {
    SCOPED_TRACE(stop_at);
    size_t calls = 0;
    std::atomic<bool> flag{false};
    auto stats = run(
        in, out, s, 6,
        [&](CancelPoint) {
          if (calls++ == stop_at) flag = true;
          return flag.load();
        },
        [&] { return flag.load(); });
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().text(), "Compression cancelled");
    EXPECT_EQ(calls, stop_at + 1);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(ImagePipelineTest, AHelperThatIsToldToStopEndsTheRunEvenWhenTheChecksDoNot) {
  const fs::path in = input(2);
  const fs::path out = folder / "out.pdf";
  std::atomic<int> asked{0};
  auto stats = run(in, out, {150, 62, true, true}, 4, {}, [&] { return ++asked > 3; });
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().text(), "Compression cancelled");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ImagePipelineTest, AnImageWhoseWorkRunsOutOfMemoryFailsTheRunNotTheProcess) {
  const fs::path in = input(2);
  const fs::path out = folder / "out.pdf";
  const AdvancedCompressionSettings settings{150, 62, true, true};
  auto expected = run(in, folder / "expected.pdf", settings, 1);
  ASSERT_TRUE(expected.has_value()) << expected.error().text();
  // On one thread the run's own thread does the image work; on four, helpers do.
  for (size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> asked{0};
    auto stats = run(in, out, settings, threads, {}, [&]() -> bool {
      if (++asked == 5) throw std::bad_alloc();
      return false;
    });
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error(), Error::out_of_memory());
    EXPECT_FALSE(fs::exists(out));
    // The pool still serves the next run in full.
    auto again = run(in, out, settings, threads);
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_TRUE(same_stats(*again, *expected));
    fs::remove(out);
  }
}

TEST_F(ImagePipelineTest, ImagesThatDeclareMoreThanTheBytesInFlightAreWorkedOnOneAtATime) {
  // Five flat pictures of 32 MiB each once decoded, in a file of a few hundred KiB.
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  image_codec::Image flat{4096, 2731, image_codec::PixelFormat::rgb8, {}};
  flat.pixels.resize(size_t{4096} * 2731 * 3);
  for (size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = i % 3 == 0 ? 30 : 200;
  QPDFObjectHandle image = fixtures::flate_image(*pdf, flat);
  fixtures::add_image_page(*pdf, image, 300, 300);
  for (int i = 1; i < 5; ++i) fixtures::add_image_page(*pdf, image.copyStream(), 300, 300);
  const fs::path in = fixtures::write(*pdf, folder / "flat.pdf");
  const AdvancedCompressionSettings settings{150, 62, true, true};
  auto expected = run(in, folder / "expected.pdf", settings, 4);
  ASSERT_TRUE(expected.has_value()) << expected.error().text();
  const fixtures::PeakGrowth peak;
  const ImageWork one_at_a_time{4, {}, uint64_t{32} << 20, std::nullopt};
  auto stats = engine::detail::run_recompression(in, folder / "out.pdf", settings, {}, std::nullopt,
                                                 false, one_at_a_time);
  const double grown = peak.mib();
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_TRUE(same_stats(*stats, *expected));
  EXPECT_TRUE(without_fresh_id(fixtures::slurp(folder / "out.pdf")) ==
              without_fresh_id(fixtures::slurp(folder / "expected.pdf")));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)grown;  // the sanitizers hold freed memory back for a while before reusing it
#else
  if (!peak.usable()) GTEST_SKIP() << "no peak memory figure on this system";
  EXPECT_LT(grown, 2 * 32 + 16) << "one picture, and at most one freed one not yet reused";
#endif
}

TEST_F(ImagePipelineTest, ImagesPastTheDecodedBudgetAreKeptAsStoredInDocumentOrder) {
  // Three photographs that shrink as JPEGs, declaring 60,000, 120,000 and 30,000 bytes in
  // document order; each keeps its size (drawn at 72 dpi), so its width tells it apart.
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  const uint32_t widths[] = {200, 400, 100};
  for (uint32_t width : widths) {
    fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::photo(width, 100, width)),
                             width, 100);
  }
  const fs::path in = fixtures::write(*pdf, folder / "three.pdf");
  const struct {
    std::optional<uint64_t> budget;
    std::vector<bool> recompressed;  // in document order
  } cases[] = {
      {std::nullopt, {true, true, true}},  // the run's own budget for a file this small
      {210'000, {true, true, true}},       // exactly what the three declare
      {209'999, {true, true, false}},
      {179'999, {true, false, true}},  // the second does not fit; the third still does
      {60'000, {true, false, false}},
      {59'999, {false, false, true}},
      {0, {false, false, false}},
  };
  for (const auto& c : cases) {
    for (size_t threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message()
                   << "budget " << c.budget.value_or(0) << ", " << threads << " threads");
      const fs::path out = folder / "out.pdf";
      const ImageWork work{threads, {}, engine::detail::kImageBytesInFlight, c.budget};
      auto stats = engine::detail::run_recompression(in, out, {72, 62, false, false}, {},
                                                     std::nullopt, false, work);
      ASSERT_TRUE(stats.has_value()) << stats.error().text();
      EXPECT_EQ(stats->images_seen, 3u);
      EXPECT_EQ(stats->images_processed,
                size_t(std::count(c.recompressed.begin(), c.recompressed.end(), true)));
      if (stats->used_original) continue;  // nothing recompressed: the input is the output
      std::vector<bool> recompressed(3);
      const auto written = fixtures::read(out);
      for (QPDFObjectHandle object : written->getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
          continue;
        }
        const auto width = object.getDict().getKey("/Width").getIntValue();
        const size_t index = std::find(std::begin(widths), std::end(widths), width) - widths;
        ASSERT_LT(index, 3u);
        recompressed[index] = object.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode");
      }
      EXPECT_EQ(recompressed, c.recompressed);
      fs::remove(out);
    }
  }
}

TEST_F(ImagePipelineTest, ASmallFileOfImagesDeclaringHugeSizesHasTwoOfThemDecoded) {
  // Ten JPEGs of 16 x 16 pixels whose dictionaries declare 32768 x 16384 grey pixels, 512 MiB
  // each, drawn so large that they keep their size (no reduced-scale decoding): a file of a few
  // kilobytes leaves the run the budget's floor of 1 GiB, two of them, and the rest are never
  // decoded (which would cost nothing here, and seconds each for real).
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  const std::string jpeg = fixtures::jpeg_bytes(fixtures::photo(16, 16), 90);
  for (int i = 0; i < 10; ++i) {
    fixtures::add_image_page(*pdf, fixtures::jpeg_image(*pdf, jpeg, 32768, 16384, "/DeviceGray"),
                             16000, 8000);
  }
  const fs::path in = fixtures::write(*pdf, folder / "declared.pdf");
  ASSERT_LT(fs::file_size(in), engine::detail::kLeastDecodedImageBudget /
                                   engine::detail::kDecodedImageBytesPerInputByte);
  size_t decoded = 0;
  auto stats = run(in, folder / "out.pdf", {150, 62, true, true}, 4, [&](CancelPoint point) {
    decoded += point == CancelPoint::decoded;
    return false;
  });
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(stats->images_seen, 10u);
  EXPECT_EQ(decoded, 2u);
}

// A page of a scan: white paper with lines of dark marks.
image_codec::Image scanned_page(uint32_t width, uint32_t height) {
  image_codec::Image page{width, height, image_codec::PixelFormat::rgb8,
                          std::vector<uint8_t>(size_t{width} * height * 3, 245)};
  for (uint32_t y = height / 10; y < height * 9 / 10; y += 24) {
    for (uint32_t row = y; row < y + 8; ++row) {
      for (uint32_t x = width / 10; x < width * 9 / 10; ++x) {
        if ((x / 5 + row) % 3 == 0) std::fill_n(&page.pixels[(size_t{row} * width + x) * 3], 3, 30);
      }
    }
  }
  return page;
}

TEST_F(ImagePipelineTest, AScanIsChargedTheReducedScaleItsJpegsAreDecodedAt) {
  // Four 600 x 800 colour pages drawn at 300 dpi and kept at 110: each is decoded at 6/8 of its
  // size (450 x 600, the scale that covers twice its final 220 x 293), 810,000 bytes, not the
  // 1,440,000 it declares. A budget of the four decodes recompresses all four; charged their
  // declared size, as a run did, only two fit.
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  const std::string jpeg = fixtures::jpeg_bytes(scanned_page(600, 800), 90);
  for (int i = 0; i < 4; ++i) {
    fixtures::add_image_page(*pdf, fixtures::jpeg_image(*pdf, jpeg, 600, 800), 144, 192);
  }
  const fs::path in = fixtures::write(*pdf, folder / "scan.pdf");
  for (const auto& [budget, processed] :
       {std::pair{4 * 810'000, 4u}, std::pair{4 * 810'000 - 1, 3u}}) {
    SCOPED_TRACE(budget);
    const ImageWork work{2, {}, engine::detail::kImageBytesInFlight, budget};
    auto stats = engine::detail::run_recompression(in, folder / "out.pdf", {110, 58, true, true},
                                                   {}, std::nullopt, false, work);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_EQ(stats->images_seen, 4u);
    EXPECT_EQ(stats->images_processed, processed);
  }
}

TEST_F(ImagePipelineTest, AnImageDecodedWhileItIsReadCountsAgainstTheBudgetThoughItYieldsNothing) {
  // Parameters that hold a stream are not copied out: such an image is decoded on the run's
  // thread as it is read. Here its samples come out one byte short, and a photograph follows,
  // each declaring 60,000 bytes: with room for one of them, the photograph stays as stored.
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  QPDFObjectHandle short_samples =
      pdf->newStream(fixtures::deflate(std::vector<uint8_t>(200 * 100 * 3 - 1, 128)));
  const std::string parameters = "<< /Extra " + pdf->newStream(std::string("x")).unparse() + " >>";
  QPDFObjectHandle entries = QPDFObjectHandle::parse(
      pdf.get(),
      "<< /Type /XObject /Subtype /Image /Width 200 /Height 100 /BitsPerComponent 8 "
      "/ColorSpace /DeviceRGB /Filter /FlateDecode /DecodeParms " +
          parameters + " >>");
  for (const auto& [key, value] : entries.ditems()) short_samples.getDict().replaceKey(key, value);
  fixtures::add_image_page(*pdf, short_samples, 200, 100);
  fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::photo(200, 100)), 200, 100);
  const fs::path in = fixtures::write(*pdf, folder / "short.pdf");
  for (const auto& [budget, processed] : {std::pair{60'000, 0u}, std::pair{120'000, 1u}}) {
    SCOPED_TRACE(budget);
    const ImageWork work{2, {}, engine::detail::kImageBytesInFlight, budget};
    auto stats = engine::detail::run_recompression(in, folder / "out.pdf", {72, 62, false, false},
                                                   {}, std::nullopt, false, work);
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_EQ(stats->images_seen, 2u);
    EXPECT_EQ(stats->images_processed, processed);
  }
}

TEST(DecodedImageBudget, IsTheFloorOrAFixedMultipleOfTheInput) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const struct {
    uint64_t input_bytes;
    uint64_t budget;
  } cases[] = {
      {0, kGiB},
      {(uint64_t{4} << 20) - 1, kGiB},
      {uint64_t{4} << 20, kGiB},
      {(uint64_t{4} << 20) + 1, kGiB + 256},
      {uint64_t{100} << 20, uint64_t{25600} << 20},
      {UINT64_MAX / 256 + 1, UINT64_MAX},  // no wrap-around to a small budget
      {UINT64_MAX, UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::detail::decoded_image_budget(c.input_bytes), c.budget) << c.input_bytes;
  }
}

TEST_F(ImagePipelineTest, ImagesCopiedOutOfTheDocumentDecodeAsTheDocumentsOwnDo) {
  auto pdf = fixtures::read(input(1));
  size_t decoded = 0;
  for (QPDFObjectHandle object : pdf->getAllObjects()) {
    if (!object.isStream()) continue;
    SCOPED_TRACE(object.unparse());
    auto direct = engine::detail::decode_supported_image(object);
    auto stored = engine::detail::read_supported_image(object);
    auto detached = stored ? engine::detail::decode_stored_image(std::move(*stored))
                           : std::optional<engine::detail::DecodedImage>();
    ASSERT_EQ(direct.has_value(), detached.has_value());
    if (!direct) continue;
    ++decoded;
    EXPECT_EQ(direct->image.width, detached->image.width);
    EXPECT_EQ(direct->image.height, detached->image.height);
    EXPECT_EQ(direct->image.format, detached->image.format);
    EXPECT_TRUE(direct->image.pixels == detached->image.pixels);
  }
  EXPECT_GE(decoded, 9u);
}

TEST(ImageWorkTest, StopsAtTheRunsPointsAndTheOutcomeSaysWhere) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  QPDFObjectHandle stream = fixtures::flate_image(*pdf, fixtures::photo(200, 100));
  const engine::detail::DrawnSize drawn{50, 25};
  const AdvancedCompressionSettings s{150, 62, false, false};
  const struct {
    int stop_after;  // how many times the helper is told to go on first
    Stage stage;
    std::vector<CancelPoint> checks;  // what applying the outcome checks
  } cases[] = {
      {0, Stage::stopped_before_decoding, {}},
      {1, Stage::stopped_after_decoding, {CancelPoint::decoded}},
      {2, Stage::stopped_before_encoding, {CancelPoint::decoded, CancelPoint::encoding}},
      {3, Stage::encoded, {CancelPoint::decoded, CancelPoint::encoding}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop_after);
    auto job = engine::detail::prepare_image(stream, &drawn);
    ASSERT_TRUE(job.has_value());
    int asked = 0;
    auto outcome =
        engine::detail::work_on_image(std::move(*job), s, [&] { return asked++ >= c.stop_after; });
    EXPECT_EQ(outcome.stage, c.stage);
    std::vector<CancelPoint> checks;
    ImageCompressionStats stats;
    auto applied = engine::detail::apply_image_outcome(
        stream, 60000, std::move(outcome),
        [&](CancelPoint point) {
          checks.push_back(point);
          return false;
        },
        stats);
    EXPECT_EQ(checks, c.checks);
    if (c.stage == Stage::encoded) {
      EXPECT_TRUE(applied.has_value());
      EXPECT_EQ(stats.images_processed, 1u);
      EXPECT_EQ(stats.images_downsampled, 1u);
    } else {
      EXPECT_EQ(applied.error().text(), "Compression cancelled");
      EXPECT_EQ(stats.images_processed, 0u);
    }
  }
}

}  // namespace
}  // namespace tarnwick
