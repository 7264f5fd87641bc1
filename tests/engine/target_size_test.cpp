// The target-size search: where the ladder stops, which candidate wins, and what is left behind.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/system_error.h"
#include "engine/image_pdf_fixtures.h"
#include "engine/pdf_compress.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using pdf_compress::AdvancedCompressionSettings;

// The temporary files left in a folder: candidates of the search or of anything else.
std::vector<std::string> candidate_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : fixtures::file_names(folder)) {
    if (name.ends_with(".part")) names.push_back(name);
  }
  return names;
}

class TargetSizeTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path output = folder / "out.pdf";

  // A neutral photograph drawn 4 inches wide: every rung downsamples it further.
  fs::path photo_input() {
    auto pdf = QPDF::create();
    pdf->emptyPDF();
    fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::neutral_photo(1000, 1000)),
                             288, 288);
    return fixtures::write(*pdf, folder / "photo.pdf");
  }

  uint64_t direct_run_size(const fs::path& input, AdvancedCompressionSettings settings) {
    const auto path = folder / "direct.pdf";
    auto stats = pdf_compress::compress_pdf_images(input, path, settings);
    EXPECT_TRUE(stats.has_value()) << stats.error().text();
    const uint64_t size = fs::file_size(path);
    fs::remove(path);
    return size;
  }
};

TEST_F(TargetSizeTest, ZeroTargetTouchesNothing) {
  auto result = pdf_compress::compress_to_target_size(photo_input(), folder / "new" / "out.pdf", 0,
                                                      std::nullopt, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "invalid_target|Target size must be greater than zero");
  EXPECT_FALSE(fs::exists(folder / "new"));
}

TEST_F(TargetSizeTest, GenerousTargetStopsAtTheFirstRung) {
  const auto input = photo_input();
  const auto nested = folder / "a" / "b" / "out.pdf";
  auto stats = pdf_compress::compress_to_target_size(input, nested, fs::file_size(input),
                                                     std::nullopt, false);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  // The first rung keeps colour; any later rung would have made the image grey.
  EXPECT_EQ(stats->images_grayscale, 0u);
  EXPECT_EQ(stats->images_downsampled, 1u);
  EXPECT_EQ(fs::file_size(nested), direct_run_size(input, {220, 88, false, false}));
  EXPECT_TRUE(candidate_files(folder / "a" / "b").empty());
  EXPECT_TRUE(fixtures::qpdf_check(nested));
}

TEST_F(TargetSizeTest, UnreachableTargetKeepsTheSmallestCandidate) {
  const auto input = photo_input();
  auto stats = pdf_compress::compress_to_target_size(input, output, 1, std::nullopt, false);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(fs::file_size(output), direct_run_size(input, {96, 50, true, true}));
  EXPECT_EQ(stats->images_processed, 1u);
  EXPECT_EQ(stats->images_grayscale + stats->images_black_white, 1u);
  EXPECT_EQ(candidate_files(folder.path()), std::vector<std::string>{});
}

TEST_F(TargetSizeTest, TiesGoToTheEarlierRung) {
  // A small grey JPEG that no rung can shrink by enough to replace: every candidate has the same
  // size, but from the second rung on the image is counted as converted to grey.
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  image_codec::Image grey{16, 16, image_codec::PixelFormat::gray8, {}};
  for (int i = 0; i < 256; ++i) grey.pixels.push_back(static_cast<uint8_t>(60 + (i * 7) % 130));
  fixtures::add_image_page(
      *pdf, fixtures::jpeg_image(*pdf, fixtures::jpeg_bytes(grey, 10), 16, 16, "/DeviceGray"), 1000,
      1000);
  pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Unreferenced (so the output shrinks) >>"));
  const auto input = fixtures::write(*pdf, folder / "grey.pdf", {.keep_unreferenced = true});

  auto stats = pdf_compress::compress_to_target_size(input, output, 1, std::nullopt, false);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_FALSE(stats->used_original);
  EXPECT_EQ(stats->images_seen, 1u);
  EXPECT_EQ(stats->images_processed, 0u);
  EXPECT_EQ(stats->images_grayscale, 0u);
  // The later rungs did run and did count the conversion.
  auto later =
      pdf_compress::compress_pdf_images(input, folder / "rung1.pdf", {180, 80, true, false});
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->images_grayscale, 1u);
  EXPECT_EQ(fs::file_size(folder / "rung1.pdf"), fs::file_size(output));
}

// Candidate files of any name, an earlier run's included, never get in the way; a failing
// search leaves none of its own behind.
TEST_F(TargetSizeTest, FailingSearchLeavesNoCandidate) {
  const auto input = photo_input();
  fixtures::spit(folder / "out.target-0.part", "left by an earlier run");
  auto stats = pdf_compress::compress_to_target_size(input, output, 1, std::nullopt, false);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(candidate_files(folder.path()), std::vector<std::string>{"out.target-0.part"});
  fs::remove(folder / "out.target-0.part");

  auto locked =
      fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_128, .user_password = "u"});
  fixtures::spit(output, "previous");
  auto failed = pdf_compress::compress_to_target_size(locked, output, 1, std::nullopt, false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(fixtures::slurp(output), "previous");
  EXPECT_EQ(candidate_files(folder.path()), std::vector<std::string>{});
}

TEST_F(TargetSizeTest, RefusesToReplaceItsInput) {
  const auto input = photo_input();
  const std::string before = fixtures::slurp(input);
  fs::create_symlink(input, folder / "link.pdf");
  for (const fs::path& same : {input, folder / "." / "photo.pdf", folder / "link.pdf"}) {
    SCOPED_TRACE(same);
    auto result = pdf_compress::compress_to_target_size(input, same, 1, std::nullopt, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "Output is the input file: " + same.string());
  }
  EXPECT_EQ(fixtures::slurp(input), before);
  EXPECT_EQ(candidate_files(folder.path()), std::vector<std::string>{});
}

TEST_F(TargetSizeTest, RungErrorsPassThroughUnchanged) {
  auto pdf = fixtures::document(1);
  const auto locked =
      fixtures::write(*pdf, folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_128, .user_password = "user"});
  EXPECT_EQ(pdf_compress::compress_to_target_size(locked, output, 1 << 20, std::nullopt, false)
                .error()
                .text(),
            "encrypted_pdf|This PDF is password protected");
  EXPECT_EQ(
      pdf_compress::compress_to_target_size(locked, output, 1 << 20, std::string("nope"), false)
          .error()
          .text(),
      "wrong_password|The PDF password is incorrect");

  // The password and the preserve switch reach every rung.
  auto stats = pdf_compress::compress_to_target_size(locked, output, 1, std::string("user"), true);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_TRUE(fixtures::read(output, "user")->isEncrypted());
  EXPECT_TRUE(candidate_files(folder.path()).empty());
}

TEST_F(TargetSizeTest, DocumentWithoutPagesFailsAndLeavesNothing) {
  auto pdf = fixtures::document(0);
  const auto input = fixtures::write(*pdf, folder / "empty.pdf");
  EXPECT_EQ(pdf_compress::compress_to_target_size(input, output, 1 << 20, std::nullopt, false)
                .error()
                .text(),
            "invalid_pdf|The PDF has no readable pages");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(candidate_files(folder.path()).empty());
}

TEST_F(TargetSizeTest, FileSystemFailures) {
  const auto input = photo_input();
  fixtures::spit(folder / "file", "not a folder");
  EXPECT_EQ(pdf_compress::compress_to_target_size(input, folder / "file" / "out.pdf", 1,
                                                  std::nullopt, false)
                .error()
                .text(),
            "Not a directory (os error 20)");

  // A folder in the output's place: neither the rename nor the copy can replace it, and the
  // candidate is removed.
  fs::create_directories(folder / "taken.pdf" / "inside");
  auto blocked =
      pdf_compress::compress_to_target_size(input, folder / "taken.pdf", 1, std::nullopt, false);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().text().ends_with(")") &&
              blocked.error().text().find("(os error ") != std::string::npos)
      << blocked.error().text();
  EXPECT_TRUE(candidate_files(folder.path()).empty());
}

// Creating a candidate is the run's own first write, and fails as writing its output does.
TEST_F(TargetSizeTest, CandidateThatCannotBeCreatedFailsAsTheRunsWrite) {
  const auto input = photo_input();
  fs::create_directories(folder / "locked");
  fixtures::ReadOnlyFolder read_only(folder / "locked");
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto result = pdf_compress::compress_to_target_size(input, folder / "locked" / "out.pdf", 1,
                                                      std::nullopt, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "无法写入 PDF：" + base::system_error_text(read_only.refusal()));
  EXPECT_TRUE(fs::is_empty(folder / "locked"));
}

}  // namespace
}  // namespace tarnwick
