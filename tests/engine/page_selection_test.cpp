// Page selection with rotations, and the split built on it.
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/pdf_tools.h"
#include "page_checks.h"
#include "page_references_fixture.h"
#include "page_tree_fixtures.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using page_checks::page_text;
using page_checks::without_white_space;
using pdf_tools::select_pages_with_rotations;

// Gives the extracted text of each output page with white space removed, so a page drawing "Page
// 5" reads "Page5".
std::vector<std::string> page_texts(const fs::path& pdf) {
  std::vector<std::string> texts;
  const int count = page_checks::page_count(pdf);
  for (int page = 1; page <= count; ++page) {
    texts.push_back(without_white_space(page_text(pdf, page)));
  }
  return texts;
}

// The "Rotate" entry of every page of a written file, as qpdf reads it (-1 when absent).
std::vector<int> rotate_entries(const fs::path& pdf) {
  auto read = fixtures::read(pdf);
  std::vector<int> rotations;
  for (auto& page : QPDFPageDocumentHelper(*read).getAllPages()) {
    QPDFObjectHandle rotate = page.getObjectHandle().getKey("/Rotate");
    // Absent or non-integer entries read as -1, which keeps them apart from a written 0.
    rotations.push_back(rotate.isInteger() ? rotate.getIntValueAsInt() : -1);
  }
  return rotations;
}

// Each test gets its own temporary folder for inputs and outputs.
class SelectionTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  // Pages that draw "Page 1" to "Page 5"; page 1 carries "Rotate" 90 of its own.
  fs::path five_pages() {
    // Page 1's own Rotate of 90 lets tests tell a page's rotation apart from one the call sets.
    auto pdf = fixtures::document(5);
    QPDFPageDocumentHelper(*pdf).getAllPages()[0].getObjectHandle().replaceKey(
        "/Rotate", QPDFObjectHandle::newInteger(90));
    return fixtures::write(*pdf, folder / "five.pdf");
  }
};

TEST_F(SelectionTest, KeepsTheListedPagesInListOrder) {
  const auto input = five_pages();
  const std::vector<std::pair<std::vector<uint32_t>, std::vector<std::string>>> cases = {
      {{5, 1, 3}, {"Page5", "Page1", "Page3"}},
      {{4}, {"Page4"}},
      {{1, 2, 3, 4, 5}, {"Page1", "Page2", "Page3", "Page4", "Page5"}},
  };
  // Each list must give its pages in list order, a page-tree Count equal to the list's length, the
  // input's PDF version, and a file qpdf checks and renders.
  for (const auto& [list, texts] : cases) {
    const auto output = folder / "out.pdf";
    auto selected = select_pages_with_rotations(input, output, list, {}, std::nullopt);
    ASSERT_TRUE(selected.has_value()) << selected.error().text();
    EXPECT_EQ(page_texts(output), texts);
    auto read = fixtures::read(output);
    EXPECT_EQ(read->getRoot().getKey("/Pages").getKey("/Count").getIntValue(),
              static_cast<long long>(list.size()));
    EXPECT_EQ(read->getPDFVersion(), fixtures::read(input)->getPDFVersion());
    EXPECT_TRUE(fixtures::qpdf_check(output));
    EXPECT_TRUE(page_checks::renders_cleanly(output));
  }
}

TEST_F(SelectionTest, RefusesEmptyOutOfRangeAndRepeatedLists) {
  const auto input = five_pages();
  // Empty lists, page 0 and pages past the fifth are out of range, while repeats are refused with
  // their own message.
  const std::vector<std::pair<std::vector<uint32_t>, std::string>> cases = {
      {{}, "Invalid page selection"},
      {{0}, "Invalid page selection"},
      {{6}, "Invalid page selection"},
      {{1, 0}, "Invalid page selection"},
      {{2, 2}, "Duplicate pages are not supported"},
      {{3, 1, 3}, "Duplicate pages are not supported"},
      // Both faults: the range test comes first.
      {{6, 2, 2}, "Invalid page selection"},
  };
  for (const auto& [list, error] : cases) {
    // A rotation for page 9, past the end, is passed in each time, yet the error named is always
    // the list's.
    auto selected =
        select_pages_with_rotations(input, folder / "out.pdf", list, {{9, 90}}, std::nullopt);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error().text(), error);
    // A refused list writes nothing, not even a temporary file, so the folder still holds only the
    // input.
    EXPECT_FALSE(fs::exists(folder / "out.pdf"));
    EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{"five.pdf"});
  }
}

TEST_F(SelectionTest, RotationsAreReducedIntoZeroTo359AndMissingPagesPassedOver) {
  const auto input = five_pages();
  struct Case {
    std::map<uint32_t, int32_t> rotations;
    std::vector<int> expected;  // "Rotate" of output pages 1, 2 (input pages 1, 2)
  };
  // Rotations are reduced modulo 360 into 0 to 359 and replace the page's own entry, so 450 gives
  // 90 rather than 180. Likewise -90 gives 270, -720 gives 0 and -1 gives 359. 45 is kept as it
  // is, 0 is written rather than left absent, and a page given no rotation keeps what it had,
  // which is -1 for page 2.
  const std::vector<Case> cases = {
      {{{2, -90}}, {90, 270}},
      {{{1, 450}}, {90, -1}},
      {{{1, 45}}, {45, -1}},
      {{{1, 0}}, {0, -1}},
      {{{1, -720}, {2, 359}}, {0, 359}},
      {{{2, -1}}, {90, 359}},
      {{{9, 90}}, {90, -1}},
      // A rotation for a page that is not kept changes nothing that is written.
      {{{4, 180}}, {90, -1}},
  };
  for (const Case& c : cases) {
    const auto output = folder / "out.pdf";
    auto selected = select_pages_with_rotations(input, output, {1, 2}, c.rotations, std::nullopt);
    ASSERT_TRUE(selected.has_value()) << selected.error().text();
    EXPECT_EQ(rotate_entries(output), c.expected);
  }
  // Poppler sees the quarter turns.
  const auto output = folder / "turned.pdf";
  // Output pages are input pages 2 and 1, so -90 and 450 appear as 270 and 90.
  ASSERT_TRUE(select_pages_with_rotations(input, output, {2, 1}, {{2, -90}, {1, 450}}, {}));
  const auto shapes = page_checks::page_shapes(output);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].rotation, 270);
  EXPECT_EQ(shapes[1].rotation, 90);
}

// The expected boxes and rotations are what each page took from the nodes above it in the input.
// They hold only if the output pages carry them themselves.
TEST_F(SelectionTest, PagesKeepWhatTheyInheritedFromDroppedNodes) {
  const auto input = fixtures::spit(folder / "tree.pdf", page_tree_fixtures::inheriting_tree());
  const auto output = folder / "out.pdf";
  // Input pages: 1 "Outer" (under the root), 2 "Inner one", 3 "Inner two".
  auto selected = select_pages_with_rotations(input, output, {3, 1}, {}, std::nullopt);
  ASSERT_TRUE(selected.has_value()) << selected.error().text();
  EXPECT_EQ(page_texts(output), (std::vector<std::string>{"Innertwo", "Outer"}));
  const auto shapes = page_checks::page_shapes(output);
  ASSERT_EQ(shapes.size(), 2u);
  // pdfinfo reports the crop box.
  EXPECT_EQ(shapes[0].width, 280);
  EXPECT_EQ(shapes[0].height, 380);
  EXPECT_EQ(shapes[0].rotation, 90);
  EXPECT_EQ(shapes[1].width, 612);
  EXPECT_EQ(shapes[1].rotation, 180);
  auto read = fixtures::read(output);
  auto pages = QPDFPageDocumentHelper(*read).getAllPages();
  // The media boxes each page inherited are written onto the page.
  EXPECT_EQ(pages[0].getObjectHandle().getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
  EXPECT_EQ(pages[1].getObjectHandle().getKey("/MediaBox").unparse(), "[ 0 0 612 792 ]");
  EXPECT_TRUE(fixtures::qpdf_check(output));
  EXPECT_TRUE(page_checks::renders_cleanly(output));
}

TEST_F(SelectionTest, LoopingTreeIsRebuiltFlat) {
  const auto input = fixtures::spit(folder / "loop.pdf", page_tree_fixtures::looping_tree());
  const auto output = folder / "out.pdf";
  // The input's tree loops, so qpdf's check fails on it, yet selection must still write a tree
  // that passes.
  ASSERT_FALSE(fixtures::qpdf_check(input));
  auto selected = select_pages_with_rotations(input, output, {2, 1}, {}, std::nullopt);
  ASSERT_TRUE(selected.has_value()) << selected.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(output));
  const auto shapes = page_checks::page_shapes(output);
  ASSERT_EQ(shapes.size(), 2u);
  // These are the widths of input pages 2 and 1, in that order.
  EXPECT_EQ(shapes[0].width, 200);
  EXPECT_EQ(shapes[1].width, 300);
}

TEST_F(SelectionTest, UnreachablePageTreesGiveTheReadersDescription) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
  const std::string tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // This is qpdf's message when an object that must be a reference is found as something else, and
  // each case appends the kind found.
  const std::string wrong_kind = "object has wrong type; expected type Reference but found type ";
  struct Case {
    std::vector<std::string> objects;
    std::string trailer;
    std::string error;
  };
  // A direct Root or a direct Pages gives qpdf's message. A catalog without Pages, Kids that is
  // not an array, or a Root pointing to a missing object leaves no pages, so page 1 is out of
  // range.
  const std::vector<Case> cases = {
      {{"<< /Type /Catalog >>", tree, page},
       "/Root << /Type /Catalog /Pages 2 0 R >>",
       wrong_kind + "Dictionary"},
      {{"<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R] /Count 1 >> >>", tree, page},
       "/Root 1 0 R",
       wrong_kind + "Dictionary"},
      // Without a reachable tree the document has no pages at all.
      {{"<< /Type /Catalog >>", tree, page}, "/Root 1 0 R", "Invalid page selection"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R /Count 1 >>", page},
       "/Root 1 0 R",
       "Invalid page selection"},
      {{"<< /Type /Catalog /Pages 2 0 R >>", tree, page}, "/Root 9 0 R", "Invalid page selection"},
  };
  for (const Case& c : cases) {
    const auto input =
        fixtures::spit(folder / "odd.pdf", fixtures::handmade_pdf(c.objects, c.trailer));
    auto selected = select_pages_with_rotations(input, folder / "out.pdf", {1}, {}, std::nullopt);
    ASSERT_FALSE(selected.has_value()) << c.trailer;
    EXPECT_EQ(selected.error().text(), c.error) << c.objects[0];
    // No failing case writes output.
    EXPECT_FALSE(fs::exists(folder / "out.pdf"));
  }
}

TEST_F(SelectionTest, EncryptedInputsNeedTheirPassword) {
  const auto input =
      fixtures::write(*fixtures::document(2), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_256, .user_password = "secret"});
  // Errors read as a kind and a message joined by "|". No password and an empty one are both
  // treated as missing, while a wrong one is told apart.
  const std::vector<std::pair<pdf_tools::Password, std::string>> refused = {
      {std::nullopt, "encrypted_pdf|Password required"},
      {"", "encrypted_pdf|Password required"},
      {"guess", "wrong_password|Incorrect PDF password"},
  };
  for (const auto& [password, error] : refused) {
    auto selected = select_pages_with_rotations(input, folder / "out.pdf", {1}, {}, password);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error().text(), error);
  }
  // With the user password the selection succeeds and writes page 2 unencrypted.
  ASSERT_TRUE(select_pages_with_rotations(input, folder / "out.pdf", {2}, {}, "secret"));
  EXPECT_FALSE(fixtures::read(folder / "out.pdf")->isEncrypted());
  EXPECT_EQ(without_white_space(page_text(folder / "out.pdf", 1)), "Page2");
}

class SplitTest : public SelectionTest {
 protected:
  // Three pages written as report.pdf, so parts are named "report-part-N.pdf".
  fs::path report() { return fixtures::write(*fixtures::document(3), folder / "report.pdf"); }
};

// How many times `path` is opened while `work` runs.
int opens_during(const fs::path& path, const std::function<void()>& work) {
  // The watch is non-blocking, so reading after the work stops when the queue is empty instead of
  // waiting.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  // Closes are watched too: identical events in a row would be merged into one.
  EXPECT_GE(::inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  // Events queue while the work runs and are read afterwards.
  work();
  int opens = 0;
  // The buffer is aligned for inotify_event so each record can be read in place.
  alignas(inotify_event) char buffer[4096];
  // A read with nothing queued fails at once, which ends the loop.
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    // Records differ in length, a header plus len bytes of name, so they are stepped over one by
    // one.
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      opens += (event->mask & IN_OPEN) != 0;
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return opens;
}

// The bytes of a written PDF but its trailer's file identifier, which every save makes anew.
std::string without_identifier(const fs::path& pdf) {
  // Matches the two lowercase hex strings of the trailer ID. Both files get the same empty array,
  // so any difference left is real.
  static const std::regex identifier("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]");
  return std::regex_replace(fixtures::slurp(pdf), identifier, "/ID []");
}

// Every part is cut from the input read once, not read again per part: splitting every page of
// a 5,000-page file read it 5,000 times.
TEST_F(SplitTest, ReadsItsInputOnceForAnyNumberOfParts) {
  const auto input = fixtures::write(*fixtures::document(600), folder / "long.pdf");
  std::vector<std::vector<uint32_t>> ranges;
  // One range per page gives 600 parts.
  for (uint32_t page = 1; page <= 600; ++page) ranges.push_back({page});
  Result<std::vector<fs::path>> written;
  const int opens = opens_during(
      input, [&] { written = pdf_tools::split(input, folder / "parts", ranges, std::nullopt); });
  ASSERT_TRUE(written.has_value()) << written.error().text();
  // There is a single open for all 600 parts.
  EXPECT_EQ(opens, 1);
  ASSERT_EQ(written->size(), 600u);
  for (uint32_t page : {1u, 513u, 600u}) {
    // Parts come back in range order, named from the input's stem and the range's position
    // counting from 1.
    const fs::path& part = (*written)[page - 1];
    EXPECT_EQ(part, folder / "parts" / ("long-part-" + std::to_string(page) + ".pdf"));
    EXPECT_EQ(page_texts(part), std::vector<std::string>{"Page" + std::to_string(page)});
  }
  // No other files are written into the parts folder.
  EXPECT_EQ(fixtures::file_names(folder / "parts").size(), 600u);
}

// Each part is what selecting its pages from the input writes, byte for byte: pages that
// inherit from nodes the part drops, pages in several parts and parts in any order, and what
// refers to pages cut for each part from the document as it was read, whatever the part before
// cut.
TEST_F(SplitTest, EveryPartIsTheSelectionOfItsPages) {
  // Ranges repeat pages and whole parts ({2} twice, {3} twice) and change order. Each part must
  // therefore be cut from the input as read rather than from what an earlier part left.
  const std::vector<std::pair<fs::path, std::vector<std::vector<uint32_t>>>> inputs = {
      {fixtures::spit(folder / "inheriting.pdf", page_tree_fixtures::inheriting_tree()),
       {{2}, {3, 1}, {2}, {1, 2, 3}}},
      {five_pages(), {{5, 1}, {1}, {2, 3, 4}}},
      {fixtures::spit(folder / "referring.pdf", page_references_fixture::document()),
       {{2, 1}, {3}, {4, 1, 2, 3}, {4}, {3}}},
  };
  for (const auto& [input, ranges] : inputs) {
    SCOPED_TRACE(input.filename().string());
    // A folder per input keeps the parts of different inputs apart.
    const fs::path parts = folder / "parts" / input.stem();
    auto written = pdf_tools::split(input, parts, ranges, std::nullopt);
    ASSERT_TRUE(written.has_value()) << written.error().text();
    ASSERT_EQ(written->size(), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      const fs::path selected = folder / "selected.pdf";
      // Selecting the same pages from the file is the reference each part must match.
      ASSERT_TRUE(select_pages_with_rotations(input, selected, ranges[i], {}, std::nullopt));
      EXPECT_EQ(without_identifier((*written)[i]), without_identifier(selected)) << i;
    }
  }
}

TEST_F(SplitTest, WritesNumberedPartsAndSkipsTakenNames) {
  const auto input = report();
  const auto parts = folder / "parts";
  fs::create_directories(parts);
  // A file already holds the plain name of the second part.
  fixtures::spit(parts / "report-part-2.pdf", "someone else's");
  auto written = pdf_tools::split(input, parts, {{1}, {3, 2}, {3}}, std::nullopt);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  const std::vector<fs::path> expected = {
      parts / "report-part-1.pdf", parts / "report-part-2-2.pdf", parts / "report-part-3.pdf"};
  EXPECT_EQ(*written, expected);
  EXPECT_EQ(page_texts(expected[0]), std::vector<std::string>{"Page1"});
  EXPECT_EQ(page_texts(expected[1]), (std::vector<std::string>{"Page3", "Page2"}));
  EXPECT_EQ(page_texts(expected[2]), std::vector<std::string>{"Page3"});
  // The file that was already there is left untouched.
  EXPECT_EQ(fixtures::slurp(parts / "report-part-2.pdf"), "someone else's");
  for (const auto& part : expected) EXPECT_TRUE(fixtures::qpdf_check(part));
}

TEST_F(SplitTest, FailingPartRemovesThePartsWrittenBefore) {
  const auto input = report();
  const auto parts = folder / "parts";
  // Page 4 is past the three pages, so the third part fails.
  auto written = pdf_tools::split(input, parts, {{1}, {2}, {4}}, std::nullopt);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "Invalid page selection");
  // The parts folder remains, but the two parts written before the failure are removed.
  EXPECT_TRUE(fs::is_empty(parts));
}

TEST_F(SplitTest, NoRangesWriteNothing) {
  // No ranges succeed with an empty list and do not create the output folder.
  auto written = pdf_tools::split(report(), folder / "never", {}, std::nullopt);
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_TRUE(written->empty());
  EXPECT_FALSE(fs::exists(folder / "never"));
}

TEST_F(SplitTest, NamesAreCheckedBeforeTheInputIsRead) {
  // Each of these names is refused before any reading.
  for (const fs::path& input :
       {fs::path(""), fs::path("/"), folder / "..", folder / "\xff\xfe.pdf"}) {
    auto written = pdf_tools::split(input, folder.path(), {{1}}, std::nullopt);
    ASSERT_FALSE(written.has_value()) << input;
    EXPECT_EQ(written.error().text(), "Invalid file name") << input;
  }
  // A well-formed name for a file that does not exist passes the name check and fails at reading,
  // with the reader's IO error.
  auto missing = pdf_tools::split(folder / "missing.pdf", folder.path(), {{1}}, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "invalid_pdf|IO error: No such file or directory (os error 2)");
}

TEST_F(SplitTest, RunningOutOfNamesKeepsTheEarlierParts) {
  const auto input = report();
  const auto parts = folder / "parts";
  fs::create_directories(parts);
  // Taking the plain name and every suffix from 2 to 9999 leaves the second part no name.
  fixtures::spit(parts / "report-part-2.pdf", "");
  for (int counter = 2; counter <= 9999; ++counter) {
    fixtures::spit(parts / ("report-part-2-" + std::to_string(counter) + ".pdf"), "");
  }
  auto written = pdf_tools::split(input, parts, {{1}, {2}}, std::nullopt);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "Could not find an available split output name");
  // Unlike a failing selection, running out of names keeps the part already written.
  EXPECT_EQ(page_texts(parts / "report-part-1.pdf"), std::vector<std::string>{"Page1"});
}

TEST_F(SplitTest, OutputFolderThatIsAFileWritesNothing) {
  const auto input = report();
  fixtures::spit(folder / "blocker", "a file");
  // The output folder is a file, so nothing is written and its content stays.
  auto written = pdf_tools::split(input, folder / "blocker", {{1}}, std::nullopt);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "Not a directory (os error 20)");
  EXPECT_EQ(fixtures::slurp(folder / "blocker"), "a file");
}

}  // namespace
}  // namespace tarnwick
