// Page numbers and the text watermark: the exact bytes stamped, the text rule, the resources
// and contents each page ends up with, and pages whose own drawing leaves a transformation on.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/pdf_tools.h"
#include "page_checks.h"
#include "page_tree_fixtures.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using page_checks::without_white_space;
using page_tree_fixtures::stream_object;
using QOH = QPDFObjectHandle;

const std::string kInvalidWatermark =
    "invalid_watermark|Watermark must contain 1-120 ASCII characters";

std::vector<QOH> pages_of(QPDF& pdf) {
  std::vector<QOH> pages;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    pages.push_back(page.getObjectHandle());
  }
  return pages;
}

std::string data_of(QOH stream) {
  auto buffer = stream.getStreamData();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The decoded bytes of each content stream of a page.
std::vector<std::string> contents_of(QOH page) {
  std::vector<std::string> contents;
  for (QOH stream : page.getKey("/Contents").aitems()) contents.push_back(data_of(stream));
  return contents;
}

class StampTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path output() const { return folder / "out.pdf"; }

  // Writes the given objects as a PDF numbered from 1 with "/Root 1 0 R" in the trailer, so the
  // first object must always be the catalog.
  fs::path handmade(const std::vector<std::string>& objects) {
    return fixtures::spit(folder / "in.pdf", fixtures::handmade_pdf(objects, "/Root 1 0 R"));
  }

  // A one-page document whose page draws `content` with /F1 available.
  fs::path page_drawing(const std::vector<std::string>& contents) {
    // Object 3 starts as a placeholder because the page must list stream numbers that are known
    // only after the loop; the font is object 4, so the first stream becomes object 5.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string refs;
    for (size_t i = 0; i < contents.size(); ++i) {
      // The stream pushed next gets number size() + 1, so for two contents the page lists "5 0 R 6
      // 0 R ".
      refs += std::to_string(objects.size() + 1) + " 0 R ";
      objects.push_back(stream_object(contents[i]));
    }
    objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 4 0 R >> >> /Contents [" +
        refs + "] >>";
    return handmade(objects);
  }
};

// Checks the page-number stamp byte for byte: its operators, its font resource, and that each page
// gains exactly one added stream.
TEST_F(StampTest, PageNumbersAreTheExactOperationsOnEveryPage) {
  const auto input = fixtures::write(*fixtures::document(12), folder / "twelve.pdf");
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));

  auto read = fixtures::read(output());
  auto pages = pages_of(*read);
  ASSERT_EQ(pages.size(), 12u);
  const std::string third = contents_of(pages[2]).back();
  // Only the text between the parentheses changes from page to page: "N / total" sits at 36, 22 in
  // 9-point grey, with no save or restore around it.
  EXPECT_EQ(third, "BT\n/TarnwickFont 9 Tf\n0.35 0.35 0.35 rg\n36 22 Td\n(3 / 12) Tj\nET");
  // Pins the length so that no trailing newline or extra white space slips in: 3 + 19 + 18 + 9 +
  // 12 + 2 = 63 bytes.
  EXPECT_EQ(third.size(), 63u);
  QOH stamp = pages[2].getKey("/Contents").getArrayItem(1);
  // With /Length as the only key, the stamp stream carries no /Filter and is stored uncompressed.
  EXPECT_EQ(stamp.getDict().getKeys(), std::set<std::string>{"/Length"});

  QOH font = pages[0].getKey("/Resources").getKey("/Font").getKey("/TarnwickFont");
  EXPECT_EQ(font.getKeys(), (std::set<std::string>{"/Type", "/Subtype", "/BaseFont"}));
  EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica");
  EXPECT_EQ(font.getKey("/Subtype").getName(), "/Type1");
  // Every page points at the same indirect font object, so the font is added to the file once
  // rather than once per page.
  for (QOH page : pages) {
    EXPECT_EQ(page.getKey("/Resources").getKey("/Font").getKey("/TarnwickFont").getObjGen(),
              font.getObjGen());
    // Each fixture page had one content stream; the stamp is appended after it as the second array
    // item.
    EXPECT_EQ(page.getKey("/Contents").getArrayNItems(), 2);
  }
  EXPECT_NE(page_checks::page_text(output(), 3).find("3 / 12"), std::string::npos);
  EXPECT_NE(page_checks::page_text(output(), 12).find("12 / 12"), std::string::npos);
  // The page's original text survives next to the stamp.
  EXPECT_NE(page_checks::page_text(output(), 1).find("Page 1"), std::string::npos);
  EXPECT_TRUE(fixtures::qpdf_check(output()));
  EXPECT_TRUE(page_checks::renders_cleanly(output()));
}

// Checks that numbers sit a fixed distance from the lower-left corner, on both a letter page and a
// small 300 by 200 page.
TEST_F(StampTest, NumbersSitAtTheLowerLeftWhateverThePageSize) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  fixtures::add_page(*pdf, "", 612, 792);
  fixtures::add_page(*pdf, "", 300, 200);
  const auto input = fixtures::write(*pdf, folder / "sizes.pdf");
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  const std::vector<std::pair<int, double>> pages = {{1, 792}, {2, 200}};
  for (const auto& [page, height] : pages) {
    const auto box = page_checks::word_box(output(), page, std::to_string(page));
    ASSERT_TRUE(box.has_value()) << page;
    EXPECT_NEAR(box->x_min, 36, 1);
    // Poppler measures from the top; the baseline lies 22 points above the bottom edge.
    EXPECT_GT(box->y_max, height - 22 - 1);
    EXPECT_LT(box->y_max, height - 22 + 4);
  }
}

// Pages whose visible box is small or does not start at 0, 0: both stamps land inside it, the
// numbers 36, 22 from its corner and the watermark whole, shrunk where it would not fit.
TEST_F(StampTest, StampsLandInsideTheVisibleBoxOfEveryPage) {
  struct Case {
    const char* name;
    std::string media;
    std::string crop;     // none when empty
    double left, bottom;  // the visible box's corner
    const char* numbers_at;
    bool usual_watermark;  // 44 points from 150, 300 above the corner
  };
  // The expected Td adds 36, 22 to the visible box's corner. The negative origin gives -306 + 36 =
  // -270 and -396 + 22 = -374; the fractional corner gives 46.5, 22.25. Reversed corners are
  // normalised to 0, 0. Where usual_watermark is false, the box is too small for the 44-point text
  // at 150, 300.
  const std::vector<Case> cases = {
      {"short wide page", "[0 0 524 299]", "", 0, 0, "36 22 Td", false},
      {"letter moved off the origin", "[100 200 712 992]", "", 100, 200, "136 222 Td", true},
      {"negative origin", "[-306 -396 306 396]", "", -306, -396, "-270 -374 Td", true},
      {"corners given the other way", "[612 792 0 0]", "", 0, 0, "36 22 Td", true},
      {"crop box inside the media box", "[0 0 612 792]", "[50 60 350 260]", 50, 60, "86 82 Td",
       false},
      {"business card", "[0 0 252 144]", "", 0, 0, "36 22 Td", false},
      {"fractional corner", "[10.5 0.25 400.5 600.25]", "", 10.5, 0.25, "46.5 22.25 Td", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox " + c.media;
    // Only some cases have a crop box; when present, it rather than the media box sets the corner.
    if (!c.crop.empty()) page += " /CropBox " + c.crop;
    const auto input = handmade({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page + " >>"});

    ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
    const std::string numbers = contents_of(pages_of(*fixtures::read(output()))[0]).back();
    // Looks for the Td line between newlines so that a coordinate cannot match part of a longer
    // number.
    EXPECT_NE(numbers.find(std::string("\n") + c.numbers_at + "\n"), std::string::npos) << numbers;
    // Ink is measured in the rendered visible box, so every case expects 36, 22 whatever the box's
    // offset.
    const auto number_ink = page_checks::ink(output(), 1, 144);
    ASSERT_GT(number_ink.pixels, 20u);
    // "1 / 1" in 9-point Helvetica: about 20 points wide, its baseline 22 points up.
    EXPECT_NEAR(number_ink.left, 36, 1.5);
    EXPECT_LT(number_ink.right, 36 + 25);
    EXPECT_NEAR(number_ink.bottom, 22, 1.5);
    EXPECT_LT(number_ink.top, 22 + 9);

    const auto marked = folder / "marked.pdf";
    // The same input is watermarked into a separate file so that the numbered output does not feed
    // into this step.
    ASSERT_TRUE(pdf_tools::add_text_watermark(input, marked, "CONFIDENTIAL", std::nullopt));
    const std::string mark = contents_of(pages_of(*fixtures::read(marked))[0]).back();
    // The matrix turns the text by about 45 degrees; its translation is the corner plus 150, 300.
    // The letter page moved to 100, 200 expects "250 500 Tm".
    const std::string usual = fmt::format(
        "/TarnwickWatermark 44 Tf\n0.72 0.72 0.72 rg\n0.707 "
        "0.707 -0.707 0.707 {} {} Tm",
        c.left + 150, c.bottom + 300);
    // A shrunk watermark writes a different Tm and size, so this string's absence is expected
    // exactly for the small boxes.
    EXPECT_EQ(mark.find(usual) != std::string::npos, c.usual_watermark) << mark;
    const auto watermark_ink = page_checks::ink(marked, 1, 72);
    EXPECT_GT(watermark_ink.pixels, 200u);
    // Requiring the ink to stay clear of the edges is what shows the shrunk watermark fits whole.
    EXPECT_FALSE(watermark_ink.touches_edge);
    EXPECT_TRUE(page_checks::renders_cleanly(marked));
  }
}

// Leading and trailing spaces are trimmed from the watermark text, and the stamp is pinned byte
// for byte.
TEST_F(StampTest, WatermarkIsTheExactOperationsWithTheTrimmedText) {
  const auto input = fixtures::write(*fixtures::document(2), folder / "two.pdf");
  ASSERT_TRUE(pdf_tools::add_text_watermark(input, output(), "  CONFIDENTIAL  ", std::nullopt));
  auto read = fixtures::read(output());
  auto pages = pages_of(*read);
  const std::string stamp = contents_of(pages[1]).back();
  // Unlike the numbers, the watermark is wrapped in q and Q so that its colour and matrix do not
  // outlive it.
  EXPECT_EQ(stamp,
            "q\nBT\n/TarnwickWatermark 44 Tf\n0.72 0.72 0.72 rg\n"
            "0.707 0.707 -0.707 0.707 150 300 Tm\n(CONFIDENTIAL) Tj\nET\nQ");
  // 2 + 3 + 25 + 18 + 36 + 18 + 3 + 1 = 106 bytes, with no newline after the final Q.
  EXPECT_EQ(stamp.size(), 106u);
  QOH font = pages[0].getKey("/Resources").getKey("/Font").getKey("/TarnwickWatermark");
  // The watermark has its own resource name and a bold font, separate from /TarnwickFont.
  EXPECT_EQ(font.getKey("/BaseFont").getName(), "/Helvetica-Bold");
  // Drawn last, the turned letters come last in content order.
  const std::string text = without_white_space(page_checks::page_text(output(), 2, true));
  EXPECT_TRUE(text.ends_with("CONFIDENTIAL")) << text;
  EXPECT_TRUE(fixtures::qpdf_check(output()));
}

TEST_F(StampTest, WatermarkTextIsWrittenAsABalancedLiteralString) {
  const auto input = fixtures::write(*fixtures::document(1), folder / "one.pdf");
  // Parentheses that pair up are written as they are, and only unmatched ones get a backslash. In
  // "((a)" the first "(" has no partner and is escaped while the inner pair is kept. Backslashes
  // are doubled, a carriage return becomes "\r", and a tab stays a raw byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a(b", "(a\\(b) Tj"},           {"(x)", "((x)) Tj"},     {"a\\b", "(a\\\\b) Tj"},
      {")(", "(\\)\\() Tj"},           {"((a)", "(\\((a)) Tj"}, {"a\rb", "(a\\rb) Tj"},
      {"tab\there", "(tab\there) Tj"},
  };
  for (const auto& [text, written] : cases) {
    ASSERT_TRUE(pdf_tools::add_text_watermark(input, output(), text, std::nullopt)) << text;
    auto read = fixtures::read(output());
    const std::string stamp = contents_of(pages_of(*read)[0]).back();
    // Each case overwrites the same output file and reads it back before the next case runs.
    EXPECT_NE(stamp.find("\n" + written + "\n"), std::string::npos) << stamp;
  }
}

// Each case is stamped onto a file that does not exist. An invalid text must fail with the
// watermark error, and a valid one only then reaches the read and fails with the IO error, which
// proves the text is checked first.
TEST_F(StampTest, WatermarkTextRuleIsCheckedBeforeTheInputIsRead) {
  const auto missing = folder / "missing.pdf";
  const std::string io_error = "invalid_pdf|IO error: No such file or directory (os error 2)";
  // Only ASCII passes, up to 120 characters counted after trimming. Exactly 120 x's pass and 121
  // fail. Padding spaces and a trailing multi-byte white-space sequence around 120 x's are trimmed
  // first, so that case passes too. A control byte such as 0x01 counts as ASCII.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", kInvalidWatermark},
      {"   ", kInvalidWatermark},
      {"\t\r\n\xC2\xA0\xE3\x80\x80", kInvalidWatermark},
      {std::string(121, 'x'), kInvalidWatermark},
      {"caf\xC3\xA9", kInvalidWatermark},
      {"\xE2\x80\x8B"
       "ZERO WIDTH",
       kInvalidWatermark},  // U+200B is not white space
      {std::string(120, 'x'), io_error},
      {"  " + std::string(120, 'x') + "\xE2\x80\xA8", io_error},
      {"A\x01"
       "B",
       io_error},
  };
  for (const auto& [text, error] : cases) {
    auto stamped = pdf_tools::add_text_watermark(missing, output(), text, std::nullopt);
    ASSERT_FALSE(stamped.has_value());
    EXPECT_EQ(stamped.error().text(), error) << text;
  }
  // Multi-byte white space and a newline around DRAFT are trimmed, leaving just "(DRAFT) Tj" in
  // the stamp.
  const auto input = fixtures::write(*fixtures::document(1), folder / "one.pdf");
  ASSERT_TRUE(pdf_tools::add_text_watermark(input, output(),
                                            "\xE3\x80\x80"
                                            "DRAFT\xC2\xA0\n",
                                            std::nullopt));
  EXPECT_NE(contents_of(pages_of(*fixtures::read(output()))[0]).back().find("\n(DRAFT) Tj\n"),
            std::string::npos);
}

// Pages that find their resources in every way a page can, and one that finds none.
TEST_F(StampTest, EveryPageGetsItsOwnResourcesWithItsOldFontsAndTheStampFont) {
  // Object numbers follow list order: 9 is shared by pages 4 and 5, 8 is the root's resources, 15
  // is a font dictionary by reference, and 16 sits under the inline-resource node 3. The kids walk
  // to six pages, so the expected "/6" shows that numbering counts the pages actually found, not
  // the /Count of 7.
  const auto input = handmade({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R 3 0 R 17 0 R] /Count 7 "
      "/MediaBox [0 0 300 300] /Resources 8 0 R >>",
      // An intermediate node whose resources are given inline.
      "<< /Type /Pages /Parent 2 0 R /Kids [16 0 R] /Count 1 "
      "/Resources << /Font << /F3 10 0 R >> >> >>",
      // Two pages sharing one resource dictionary by reference.
      "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents 11 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents 12 0 R >>",
      // Inherits the root's resources by reference.
      "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>",
      // Own inline resources whose font dictionary is a reference.
      "<< /Type /Page /Parent 2 0 R /Resources << /Font 15 0 R >> /Contents 14 0 R >>",
      "<< /Font << /F1 10 0 R >> >>",
      "<< /Font << /F2 10 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream_object("BT /F2 12 Tf 20 100 Td (Shared one) Tj ET"),
      stream_object("BT /F2 12 Tf 20 100 Td (Shared two) Tj ET"),
      stream_object("BT /F1 12 Tf 20 100 Td (From the root) Tj ET"),
      stream_object("BT /F4 12 Tf 20 100 Td (Font by reference) Tj ET"),
      "<< /F4 10 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Contents 18 0 R >>",
      // Its parent is missing: no resources can be found, and none are needed.
      "<< /Type /Page /Parent 99 0 R >>",
      stream_object("BT /F3 12 Tf 20 100 Td (From an inline node) Tj ET"),
  });
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));

  // Page 6 has no content, so its expected text is empty and only the page number is looked for.
  const std::vector<std::pair<std::string, std::set<std::string>>> expected = {
      {"Shared one", {"/F2", "/TarnwickFont"}},
      {"Shared two", {"/F2", "/TarnwickFont"}},
      {"From the root", {"/F1", "/TarnwickFont"}},
      {"Font by reference", {"/F4", "/TarnwickFont"}},
      {"From an inline node", {"/F3", "/TarnwickFont"}},
      {"", {"/TarnwickFont"}},
  };
  auto read = fixtures::read(output());
  auto pages = pages_of(*read);
  ASSERT_EQ(pages.size(), expected.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    QOH resources = pages[i].getKey("/Resources");
    // Resources and their font dictionary end up direct on each page, so adding the stamp font
    // does not go through object 8, 9 or 15, which other pages share or inherit.
    EXPECT_FALSE(resources.isIndirect()) << number;
    EXPECT_FALSE(resources.getKey("/Font").isIndirect()) << number;
    EXPECT_EQ(resources.getKey("/Font").getKeys(), expected[i].second) << number;
    const std::string text = without_white_space(page_checks::page_text(output(), number));
    // The old font names must still be present and resolve, because the original text has to
    // render.
    EXPECT_NE(text.find(without_white_space(expected[i].first)), std::string::npos)
        << number << ": " << text;
    EXPECT_NE(text.find(std::to_string(number) + "/6"), std::string::npos) << text;
  }
  EXPECT_TRUE(page_checks::renders_cleanly(output()));
}

TEST_F(StampTest, StampStreamIsAppendedToWhateverContentsThePageHas) {
  // Covers a single stream, an array of streams, no /Contents at all, and a /Contents that refers
  // to an array object (10).
  const auto input = handmade({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents [7 0 R 8 0 R 9 0 R] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>",
      stream_object("0 0 m"),
      stream_object("1 1 l"),
      stream_object("S"),
      "[8 0 R 9 0 R]",
  });
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  auto read = fixtures::read(output());
  auto pages = pages_of(*read);
  // Page 4's contents come through object 10's array as the two streams 8 and 9.
  const std::vector<std::vector<std::string>> before = {
      {"0 0 m"}, {"0 0 m", "1 1 l", "S"}, {}, {"1 1 l", "S"}};
  for (size_t i = 0; i < pages.size(); ++i) {
    auto contents = contents_of(pages[i]);
    ASSERT_EQ(contents.size(), before[i].size() + 1) << i;
    // Drops the appended stamp so that what remains can be compared with the page's contents
    // before stamping.
    contents.pop_back();
    EXPECT_EQ(contents, before[i]) << i;
  }
  EXPECT_TRUE(fixtures::qpdf_check(output()));
}

// Stamping twice does not detect the earlier stamp: the second pass appends an identical third
// stream.
TEST_F(StampTest, StampingAStampedFileAddsASecondStamp) {
  const auto input = fixtures::write(*fixtures::document(2), folder / "two.pdf");
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, folder / "once.pdf", std::nullopt));
  ASSERT_TRUE(pdf_tools::add_page_numbers(folder / "once.pdf", output(), std::nullopt));
  auto read = fixtures::read(output());
  const auto contents = contents_of(pages_of(*read)[1]);
  ASSERT_EQ(contents.size(), 3u);
  EXPECT_EQ(contents[1], contents[2]);
  // The page text reads its own "Page 2" followed by "2 / 2" twice.
  EXPECT_EQ(without_white_space(page_checks::page_text(output(), 2, true)), "Page22/22/2");
  EXPECT_TRUE(fixtures::qpdf_check(output()));
}

// A file with no pages still succeeds, and no font object is added to it.
TEST_F(StampTest, DocumentWithoutPagesIsWrittenUnstamped) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  const auto input = fixtures::write(*pdf, folder / "empty.pdf");
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  auto read = fixtures::read(output());
  for (QOH object : read->getAllObjects()) {
    EXPECT_FALSE(object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font"));
  }
}

// A page tree nested deeper than the walk goes holds a page that none of the tools reaches:
// stamping nothing (or writing a sanitised copy that shows nothing) is no success.
TEST_F(StampTest, PageTreeTooDeepToWalkHasNoReadablePages) {
  const auto deep = fixtures::spit(folder / "deep.pdf", page_tree_fixtures::deep_tree(300));
  // Numbering, watermarking and sanitising must all refuse the too-deep tree with the same error
  // and write no output.
  const std::function<Status()> tools[] = {
      [&] { return pdf_tools::add_page_numbers(deep, output(), std::nullopt); },
      [&] { return pdf_tools::add_text_watermark(deep, output(), "DRAFT", std::nullopt); },
      [&] { return pdf_tools::sanitize(deep, output(), std::nullopt); },
  };
  for (const auto& tool : tools) {
    auto done = tool();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().text(), "invalid_pdf|The PDF has no readable pages");
    EXPECT_FALSE(fs::exists(output()));
  }

  // A depth of 200 is still within the walk while 300 is not, so the limit lies between them.
  const auto walkable = fixtures::spit(folder / "walkable.pdf", page_tree_fixtures::deep_tree(200));
  ASSERT_TRUE(pdf_tools::add_page_numbers(walkable, output(), std::nullopt));
  EXPECT_EQ(without_white_space(page_checks::page_text(output(), 1)), "1/1");
}

// A page with neither /MediaBox nor /Resources, inherited or own, still gets both stamps and
// passes the qpdf check.
TEST_F(StampTest, PagesWithoutResourcesOrSizeAreStamped) {
  const auto input = handmade({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R >>",
  });
  ASSERT_TRUE(pdf_tools::add_text_watermark(input, output(), "X", std::nullopt));
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, folder / "numbered.pdf", std::nullopt));
  EXPECT_EQ(without_white_space(page_checks::page_text(folder / "numbered.pdf", 1)), "1/1");
  EXPECT_TRUE(fixtures::qpdf_check(output()));
  EXPECT_TRUE(fixtures::qpdf_check(folder / "numbered.pdf"));
}

// Although the page tree loops, the walk finds two pages and numbers each once.
TEST_F(StampTest, LoopingPageTreeHasEachPageStampedOnce) {
  const auto input = fixtures::spit(folder / "loop.pdf", page_tree_fixtures::looping_tree());
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  EXPECT_EQ(without_white_space(page_checks::page_text(output(), 1)), "1/2");
  EXPECT_EQ(without_white_space(page_checks::page_text(output(), 2)), "2/2");
}

// Object 3 appears three times among the kids. It carries the number of its first listing, 1, and
// the total counts all four listings, so pages 1, 3 and 4 show the same stamped object with "1/4".
TEST_F(StampTest, PageListedSeveralTimesIsStampedOnceWithItsFirstNumber) {
  const auto input = handmade({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 3 0 R] /Count 4 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  });
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  for (int page : {1, 3, 4}) {
    EXPECT_EQ(without_white_space(page_checks::page_text(output(), page)), "1/4") << page;
  }
  EXPECT_EQ(without_white_space(page_checks::page_text(output(), 2)), "2/4");
}

// An encrypted input fails without a password or with a wrong one, and writes nothing. With the
// right password it is written unencrypted.
TEST_F(StampTest, EncryptedInputsNeedTheirPassword) {
  const auto input =
      fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::rc4_40, .user_password = "secret"});
  auto refused = pdf_tools::add_page_numbers(input, output(), std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "encrypted_pdf|Password required");
  refused = pdf_tools::add_text_watermark(input, output(), "X", "wrong");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "wrong_password|Incorrect PDF password");
  EXPECT_FALSE(fs::exists(output()));
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), "secret"));
  EXPECT_FALSE(fixtures::read(output())->isEncrypted());
}

// A page whose own drawing does not restore the graphics state gets its content put between
// "q" and "Q", so that the stamp is drawn in the page's own coordinates; other pages keep
// exactly their contents plus the stamp.
TEST_F(StampTest, ContentThatLeavesItsStateChangedIsWrappedInSaveAndRestore) {
  // Opening is one plus the number of unmatched Q operators, and closing is one plus the number of
  // q operators left open. "q 2 0 0 2 0 0 cm" leaves one open, so it needs 1 and 2; "Q 0 0 m" pops
  // one too many, so it needs 2 and 1.
  struct Case {
    std::vector<std::string> contents;
    int opening;  // "q" before the page's content; 0: not wrapped
    int closing;
  };
  // The unwrapped cases show what is not counted: q and Q balanced across two streams, operators
  // inside strings, comments or inline image data, and colour or font changes inside BT and ET.
  // The wrapped cases leave a matrix, clip, graphics-state dictionary, text render mode or
  // horizontal scaling in force.
  const std::vector<Case> cases = {
      {{"BT /F1 12 Tf 72 720 Td (Plain) Tj ET"}, 0, 0},
      {{"q 1 0 0 -1 0 792 cm 0 0 m 10 10 l S Q"}, 0, 0},
      {{"q 2 0 0 2 0 0 cm", "0 0 m Q"}, 0, 0},
      {{"BT (1 0 0 1 0 0 cm Q) Tj ET % cm Q\n"}, 0, 0},
      {{"BI /W 2 /H 1 /BPC 8 /CS /G ID cQ EI"}, 0, 0},
      {{"BT /F1 12 Tf 0.5 g 72 720 Td (Colour and font only) Tj ET"}, 0, 0},
      {{"1 0 0 -1 0 792 cm"}, 1, 1},
      {{"q 2 0 0 2 0 0 cm"}, 1, 2},
      {{"q q 0 0 m"}, 1, 3},
      {{"Q 0 0 m"}, 2, 1},
      {{"0 0 100 100 re W n"}, 1, 1},
      {{"/GS1 gs"}, 1, 1},
      {{"3 Tr"}, 1, 1},
      {{"150 Tz"}, 1, 1},
  };
  for (const Case& c : cases) {
    const auto input = page_drawing(c.contents);
    ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt)) << c.contents[0];
    auto read = fixtures::read(output());
    auto contents = contents_of(pages_of(*read)[0]);
    std::vector<std::string> expected;
    if (c.opening > 0) {
      std::string opening;
      // The opening wrapper is its own stream of "q\n" lines placed before the page's streams.
      for (int i = 0; i < c.opening; ++i) opening += "q\n";
      expected.push_back(opening);
    }
    expected.insert(expected.end(), c.contents.begin(), c.contents.end());
    if (c.closing > 0) {
      // The closing stream starts with a newline so that a final operator in the page's content is
      // not joined to the first Q.
      std::string closing = "\n";
      for (int i = 0; i < c.closing; ++i) closing += "Q\n";
      expected.push_back(closing);
    }
    contents.pop_back();
    EXPECT_EQ(contents, expected) << c.contents[0];
    EXPECT_TRUE(fixtures::qpdf_check(output())) << c.contents[0];
  }
}

// A content stream of a few hundred kilobytes that inflates past the limit of one stream is
// not read: the page's drawing is put between "q" and "Q" unseen, as for any unreadable content.
TEST_F(StampTest, ContentBeyondTheDecodeLimitIsWrappedWithoutBeingRead) {
  // Deflates 257 MiB of spaces into a small stream that inflates past the per-stream limit.
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  const std::string spaces(1 << 20, ' ');
  for (int i = 0; i <= 256; ++i) {
    deflate.write(reinterpret_cast<const unsigned char*>(spaces.data()), spaces.size());
  }
  deflate.finish();
  const auto input = handmade({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" +
          packed + "\nendstream",
  });
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  auto read = fixtures::read(output());
  QOH contents = pages_of(*read)[0].getKey("/Contents");
  // The four items are the opening q, the untouched original stream, the closing Q and the stamp.
  ASSERT_EQ(contents.getArrayNItems(), 4);
  EXPECT_EQ(data_of(contents.getArrayItem(0)), "q\n");
  EXPECT_EQ(data_of(contents.getArrayItem(2)), "\nQ\n");
  // The raw size matches the bytes written, so the stream was copied as stored rather than decoded
  // and encoded again.
  EXPECT_EQ(contents.getArrayItem(1).getRawStreamData()->getSize(), packed.size());
}

// Stamping reads page content to tell which pages need wrapping: each stream once however many
// pages share it, and 256 MiB for the whole document, past which pages are wrapped unread (a
// thousand pages sharing a stream that inflated to 255 MiB inflated it two thousand times).
TEST_F(StampTest, PageContentIsReadOnceWithinOneBudgetForTheDocument) {
  // Each stream inflates to 100 MiB. One shared stream is read once and fits the 256 MiB budget.
  // Three separate streams read 100 + 100 = 200 MiB, and the third would reach 300 MiB, so only
  // the third page is wrapped unread.
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  const std::string spaces(1 << 20, ' ');
  for (int i = 0; i < 100; ++i) {
    deflate.write(reinterpret_cast<const unsigned char*>(spaces.data()), spaces.size());
  }
  deflate.finish();
  const std::string content = "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                              " >>\nstream\n" + packed + "\nendstream";
  const struct {
    const char* name;
    bool shared;
    std::vector<bool> wrapped;
  } cases[] = {
      {"one stream for three pages", true, {false, false, false}},
      {"a stream of its own for each page", false, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
    for (int page = 0; page < 3; ++page) {
      const int stream = c.shared ? 6 : 6 + page;
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(stream) + " 0 R >>");
    }
    for (int stream = 0; stream < (c.shared ? 1 : 3); ++stream) objects.push_back(content);
    ASSERT_TRUE(pdf_tools::add_page_numbers(handmade(objects), output(), std::nullopt));
    auto read = fixtures::read(output());
    std::vector<bool> wrapped;
    for (QOH page : pages_of(*read)) {
      QOH contents = page.getKey("/Contents");
      // A page counts as wrapped only when its contents have the four items of the wrapped layout;
      // an unwrapped page has just its stream and the stamp.
      wrapped.push_back(contents.getArrayNItems() == 4 &&
                        data_of(contents.getArrayItem(0)) == "q\n" &&
                        data_of(contents.getArrayItem(2)) == "\nQ\n");
    }
    EXPECT_EQ(wrapped, c.wrapped);
  }
}

// The content's leftover flip matrix is removed by wrapping, so the number lands upright 22 points
// above the bottom edge.
TEST_F(StampTest, StampsOnAFlippedPageLandUprightAtTheLowerLeft) {
  // Drawn upside down into a flipped coordinate system, as some generators do: the text reads
  // upright near the top of the page.
  const auto input =
      page_drawing({"1 0 0 -1 0 792 cm BT /F1 12 Tf 1 0 0 -1 72 72 Tm (Flipped page) Tj ET"});
  ASSERT_TRUE(pdf_tools::add_page_numbers(input, output(), std::nullopt));
  EXPECT_EQ(without_white_space(page_checks::page_text(output(), 1)), "Flippedpage1/1");
  const auto box = page_checks::word_box(output(), 1, "1");
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->x_min, 36, 1);
  EXPECT_GT(box->y_max, 792 - 22 - 1);
  EXPECT_LT(box->y_max, 792 - 22 + 4);

  ASSERT_TRUE(pdf_tools::add_text_watermark(input, folder / "marked.pdf", "DRAFT", std::nullopt));
  const std::string marked =
      without_white_space(page_checks::page_text(folder / "marked.pdf", 1, true));
  // The watermark text comes after the page's own text in content order, so it ends the extracted
  // text.
  EXPECT_TRUE(marked.ends_with("DRAFT")) << marked;
  const auto first_letter = page_checks::word_box(folder / "marked.pdf", 1, "D");
  ASSERT_TRUE(first_letter.has_value());
  // The watermark starts at 150, 300 from the lower left and climbs to the right.
  EXPECT_LT(first_letter->x_min, 150);
  EXPECT_GT(first_letter->x_max, 150);
  // Poppler measures from the top, so a letter starting 300 points above the bottom has its top
  // edge near 792 - 300 = 492.
  EXPECT_NEAR(first_letter->y_max, 792 - 300, 2);
}

}  // namespace
}  // namespace tarnwick
