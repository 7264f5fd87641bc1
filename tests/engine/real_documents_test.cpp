// The page tools on real manuals that nobody here wrote (Debian's asymptote-doc and bash-doc,
// listed in scripts/debian-packages.txt), checked with poppler and qpdf.
#include <gtest/gtest.h>

#include "engine/pdf_tools.h"
#include "page_checks.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using page_checks::page_text;
using page_checks::without_white_space;

// The three manuals the tests read, in the order they are merged: 3 + 7 + 87 = 97 pages, so the
// merged pages 1–3 are A4, 4–10 Letter and 11–97 A4 again.
const fs::path kReferenceCard = "/usr/share/doc/asymptote/asyRefCard.pdf";  // 3 pages, A4
const fs::path kCadManual = "/usr/share/doc/asymptote/CAD.pdf";             // 7 pages, Letter
const fs::path kBashManual = "/usr/share/doc/bash/bash.pdf";                // 87 pages, A4

class RealDocumentsTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body too, so every test here needs all three manuals to be
  // installed and none of them runs on a machine that has only some.
  void SetUp() override {
    for (const fs::path& manual : {kReferenceCard, kCadManual, kBashManual}) {
      if (!fs::exists(manual)) {
        GTEST_SKIP() << manual << " is missing: install asymptote-doc and bash-doc "
                     << "(scripts/setup.sh installs them)";
      }
    }
  }

  // True when page `page` of `pdf` shows the same text as page `original` of `source`.
  static bool same_text(const fs::path& pdf, int page, const fs::path& source, int original) {
    // Blank text on both sides would compare equal, so a page that has lost its text cannot pass
    // as a match.
    const std::string text = page_text(pdf, page);
    return !without_white_space(text).empty() && text == page_text(source, original);
  }

  fixtures::TempFolder folder;
};

TEST_F(RealDocumentsTest, MergedManualsKeepEveryPageInOrderAndTakePageNumbers) {
  const auto merged = folder / "merged.pdf";
  auto done = pdf_tools::merge({kReferenceCard, kCadManual, kBashManual}, merged, {});
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(merged));
  EXPECT_TRUE(page_checks::renders_cleanly(merged));

  // The shapes are indexed from 0 and page_text counts from 1: shapes[2] is the card's last A4
  // page (595.3 wide), shapes[3] and shapes[9] are the first and last Letter pages, and shapes[10]
  // is the first A4 page of the bash manual.
  const auto shapes = page_checks::page_shapes(merged);
  ASSERT_EQ(shapes.size(), 97u);
  EXPECT_NEAR(shapes[2].width, 595.3, 0.1);
  EXPECT_EQ(shapes[3].width, 612);
  EXPECT_EQ(shapes[9].height, 792);
  EXPECT_EQ(shapes[10].height, 842);
  EXPECT_TRUE(same_text(merged, 2, kReferenceCard, 2));
  EXPECT_TRUE(same_text(merged, 4, kCadManual, 1));
  EXPECT_TRUE(same_text(merged, 10, kCadManual, 7));
  EXPECT_TRUE(same_text(merged, 11, kBashManual, 1));
  EXPECT_TRUE(same_text(merged, 97, kBashManual, 87));

  const auto numbered = folder / "numbered.pdf";
  done = pdf_tools::add_page_numbers(merged, numbered, std::nullopt);
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(numbered));
  EXPECT_TRUE(page_checks::renders_cleanly(numbered));
  EXPECT_NE(page_text(numbered, 3).find("3 / 97"), std::string::npos);
  EXPECT_NE(page_text(numbered, 50).find("50 / 97"), std::string::npos);
  EXPECT_NE(page_text(numbered, 97).find("97 / 97"), std::string::npos);
  // The number is checked on page 50, an A4 page 842 points tall: its box should start about 36
  // points from the left edge, with y_max within 3 points of 842 − 22.
  const auto box = page_checks::word_box(numbered, 50, "50");
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->x_min, 36, 1);
  EXPECT_NEAR(box->y_max, 842 - 22, 3);
}

TEST_F(RealDocumentsTest, OrganisedAndSplitManualsRenderTheChosenPages) {
  const auto organised = folder / "organised.pdf";
  // The output holds source pages 7, 1 and 2 in that order. The assertions expect the first output
  // page to stay at rotation 0 and the second (source page 1) to report 90, which is −270 brought
  // into the 0–359 range.
  auto done = pdf_tools::select_pages_with_rotations(kCadManual, organised, {7, 1, 2},
                                                     {{1, -270}, {3, 45}}, std::nullopt);
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(organised));
  EXPECT_TRUE(page_checks::renders_cleanly(organised));
  const auto shapes = page_checks::page_shapes(organised);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].rotation, 0);
  EXPECT_EQ(shapes[1].rotation, 90);
  EXPECT_TRUE(same_text(organised, 1, kCadManual, 7));
  EXPECT_TRUE(same_text(organised, 3, kCadManual, 2));

  // Two parts come out, one holding pages 1–3 and one holding page 87, and each is named after the
  // input's stem with "-part-N".
  auto parts = pdf_tools::split(kBashManual, folder / "parts", {{1, 2, 3}, {87}}, std::nullopt);
  ASSERT_TRUE(parts.has_value()) << parts.error().text();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[1], folder / "parts" / "bash-part-2.pdf");
  EXPECT_EQ(page_checks::page_count((*parts)[0]), 3);
  EXPECT_TRUE(same_text((*parts)[1], 1, kBashManual, 87));
  for (const auto& part : *parts) EXPECT_TRUE(fixtures::qpdf_check(part));
}

TEST_F(RealDocumentsTest, WatermarkedManualShowsTheTextOnEveryPage) {
  const auto marked = folder / "marked.pdf";
  auto done = pdf_tools::add_text_watermark(kCadManual, marked, "CONFIDENTIAL", std::nullopt);
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(marked));
  EXPECT_TRUE(page_checks::renders_cleanly(marked));
  for (int page = 1; page <= 7; ++page) {
    // After white space is removed, the watermark's text must be the last text on each of the
    // seven pages.
    const std::string text = without_white_space(page_text(marked, page, true));
    EXPECT_TRUE(text.ends_with("CONFIDENTIAL")) << page;
  }
}

}  // namespace
}  // namespace tarnwick
