// Drawn sizes: the matrix arithmetic of placements, forms, resources and damaged content.
#include "detail/drawn_sizes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <qpdf/QPDFWriter.hh>

#include "support/handmade_pdf.h"

namespace tarnwick {
namespace {

using engine::detail::DrawnSize;
using engine::detail::DrawnSizeMap;
using engine::detail::FormPathSet;
using engine::detail::Matrix;

// Plain width and height pair with defaulted equality, so a test can compare an expected
// std::optional<Size> with a lookup result; the stream operator below lets gtest print either side
// on failure.
struct Size {
  double width;
  double height;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << "(" << size.width << ", " << size.height << ")";
}

// Looks the image up by object number and generation, the key the walk records under; std::nullopt
// means the image was never recorded, which the cases use for "not drawn" rather than a zero size.
std::optional<Size> size_of(const DrawnSizeMap& sizes, QPDFObjectHandle image) {
  auto found = sizes.find(image.getObjGen());
  if (found == sizes.end()) return std::nullopt;
  return Size{found->second.width, found->second.height};
}

class DrawnSizesTest : public ::testing::Test {
 protected:
  // Each test gets its own empty in-memory document, so objects made by one case stay visible to
  // later cases of the same test but never reach another test.
  std::shared_ptr<QPDF> pdf = QPDF::create();
  QPDFObjectHandle im;

  // emptyPDF has to run before any helper below adds streams to this document; `im` is made here
  // so every test has one image to place.
  DrawnSizesTest() {
    pdf->emptyPDF();
    im = image();
  }

  // Only /Subtype /Image is set, with no /Width or /Height, because the recorded size comes from
  // the placing matrices and not from the image dictionary.
  QPDFObjectHandle image() {
    QPDFObjectHandle stream = pdf->newStream("pixels");
    stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    return stream;
  }

  // A stream whose dictionary is `dictionary` (qpdf syntax, references allowed).
  QPDFObjectHandle stream(const std::string& content, const std::string& dictionary) {
    QPDFObjectHandle made = pdf->newStream(content);
    // Parsing against pdf lets the text hold "N G R" references to objects already made here; each
    // parsed key then replaces any key of the same name on the new stream's dictionary.
    QPDFObjectHandle entries = QPDFObjectHandle::parse(pdf.get(), dictionary);
    for (const auto& [key, value] : entries.ditems()) made.getDict().replaceKey(key, value);
    return made;
  }

  // `entries` is spliced inside the form dictionary, so callers pass raw keys such as "/Matrix
  // [...]" or "/Resources N 0 R".
  QPDFObjectHandle form(const std::string& content, const std::string& entries = "") {
    return stream(content, "<< /Type /XObject /Subtype /Form " + entries + " >>");
  }

  QPDFObjectHandle resources(const std::string& xobjects) {
    return QPDFObjectHandle::parse(pdf.get(), "<< /XObject << " + xobjects + " >> >>");
  }

  // Streams from newStream and objects from makeIndirectObject are indirect, so unparse yields the
  // "N G R" reference text that the other helpers splice into parsed strings.
  std::string ref(QPDFObjectHandle object) { return object.unparse(); }

  // Walks one content stream at depth 0 with an empty form path; the expectation below checks that
  // every form entered during the walk has been taken off the path again by the time it returns.
  DrawnSizeMap walk(const std::string& content, QPDFObjectHandle with, Matrix start = {}) {
    DrawnSizeMap sizes;
    FormPathSet forms;
    engine::detail::collect_drawn_sizes(*pdf, content, with, start, sizes, forms, 0);
    EXPECT_TRUE(forms.empty());
    return sizes;
  }
};

TEST(MatrixTest, ConcatenationMultipliesInPdfOrder) {
  const Matrix m{1, 2, 3, 4, 5, 6};
  const Matrix n{7, 8, 9, 10, 11, 12};
  // With m as the first transform, the product follows PDF row-vector order, m then n: a = 1*7 +
  // 2*9 = 25, b = 1*8 + 2*10 = 28, c = 3*7 + 4*9 = 57, d = 3*8 + 4*10 = 64, e = 5*7 + 6*9 + 11 =
  // 100, f = 5*8 + 6*10 + 12 = 112. A default Matrix acts as the identity on either side.
  EXPECT_EQ(engine::detail::concat_matrix(m, n), (Matrix{25, 28, 57, 64, 100, 112}));
  EXPECT_EQ(engine::detail::concat_matrix(Matrix{}, n), n);
  EXPECT_EQ(engine::detail::concat_matrix(n, Matrix{}), n);
}

TEST_F(DrawnSizesTest, PlacementsOfOneStream) {
  // A placement's width is the length of the matrix's first row and its height the length of the
  // second, so "3 4 0 1 7 9" gives sqrt(9 + 16) = 5 by 1, rotation or mirroring does not shrink
  // it, and a zero row records nothing. Across placements each axis keeps its own maximum: 100x50
  // and 50x100 give 100x100. Size{1, 1} marks an image drawn under the identity, i.e. the odd "cm"
  // was ignored.
  const struct {
    const char* content;
    std::optional<Size> expected;
  } cases[] = {
      {"100 0 0 50 0 0 cm /Im Do", Size{100, 50}},
      {"q 100 0 0 50 0 0 cm /Im Do Q q 50 0 0 100 0 0 cm /Im Do Q", Size{100, 100}},
      {"0 100 -50 0 0 0 cm /Im Do", Size{100, 50}},
      {"-100 0 0 50 0 0 cm /Im Do", Size{100, 50}},
      {"3 4 0 1 7 9 cm /Im Do", Size{5, 1}},
      {"0 0 0 50 0 0 cm /Im Do", std::nullopt},
      {"100 0 0 0 0 0 cm /Im Do", std::nullopt},
      {"q 2 0 0 2 0 0 cm Q 100 0 0 100 0 0 cm /Im Do", Size{100, 100}},
      {"2 0 0 2 0 0 cm 10 0 0 10 0 0 cm /Im Do", Size{20, 20}},
      // A "Q" without its "q" returns to the stream's starting matrix.
      {"100 0 0 100 0 0 cm Q /Im Do", Size{1, 1}},
      {"q q 5 0 0 5 0 0 cm Q 3 0 0 3 0 0 cm Q Q Q /Im Do 4 0 0 4 0 0 cm /Im Do", Size{4, 4}},
      // Repeated saves of one state restore one at a time.
      {"2 0 0 2 0 0 cm q q 3 0 0 3 0 0 cm q q Q Q Q 5 0 0 5 0 0 cm /Im Do Q /Im Do", Size{10, 10}},
      {"q q q 7 0 0 7 0 0 cm Q Q /Im Do Q Q Q /Im Do", Size{1, 1}},
      // "cm" needs exactly six numbers.
      {"100 0 0 50 0 cm /Im Do", Size{1, 1}},
      {"1 100 0 0 50 0 0 cm /Im Do", Size{1, 1}},
      {"100 0 0 /X 0 0 cm /Im Do", Size{1, 1}},
      {"100 0 0 (50) 0 0 cm /Im Do", Size{1, 1}},
      {"100 0 0 [50] 0 0 cm /Im Do", Size{1, 1}},
      // Operators match exactly.
      {"100 0 0 50 0 0 CM /Im Do", Size{1, 1}},
      {"/Im do", std::nullopt},
      // "Do" needs a name as its first operand.
      {"Do", std::nullopt},
      {"(Im) Do", std::nullopt},
      {"/Missing Do", std::nullopt},
      {"/Im /Other Do", Size{1, 1}},
      // Composite operands count as one operand each and their contents are not operators.
      {"[/Im Do] 0 d 2 0 0 2 0 0 cm /Im Do", Size{2, 2}},
      {"[1 2] 2 0 0 2 0 0 cm /Im Do", Size{1, 1}},
      {"/T << /A [1 2] /B << /C cm >> >> BDC 100 0 0 50 0 0 cm /Im Do EMC", Size{100, 50}},
      // Numbers are read as single-precision floats.
      {"0.1 0 0 0.3 0 0 cm /Im Do", Size{double(0.1f), double(0.3f)}},
      {"16777217 0 0 1 0 0 cm /Im Do", Size{16777216, 1}},
      {"+.5 0 0 5. 0 0 cm /Im Do", Size{0.5, 5}},
      // Inline images are skipped through their data.
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI 10 0 0 10 0 0 cm /Im Do", Size{10, 10}},
      {"% a comment cm\n 7 0 0 7 0 0 cm /Im Do", Size{7, 7}},
  };
  // The resources are built once and shared, but each case walks into a fresh map, so results
  // never carry over between cases.
  QPDFObjectHandle with = resources("/Im " + ref(im));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(size_of(walk(c.content, with), im), c.expected);
  }
}

TEST_F(DrawnSizesTest, DamagedContentContributesNothing) {
  // Any syntax error anywhere in the stream discards the whole stream, including the placement
  // made before the error; an integer this long also counts as damage.
  const char* cases[] = {
      "100 0 0 50 0 0 cm /Im Do )",
      "100 0 0 50 0 0 cm /Im Do [ 1 2",
      "100 0 0 50 0 0 cm /Im Do << /A 1 ]",
      "100 0 0 50 0 0 cm /Im Do ]",
      "100 0 0 50 0 0 cm /Im Do <zz>",
      "100 0 0 50 0 0 cm /Im Do BI /W 1 /H 1 ID \x01\x02\x03",
      "99999999999999999999 0 0 50 0 0 cm /Im Do",
  };
  QPDFObjectHandle with = resources("/Im " + ref(im));
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    EXPECT_TRUE(walk(content, with).empty());
  }
}

TEST_F(DrawnSizesTest, StartingMatrixAppliesToTheWholeStream) {
  QPDFObjectHandle with = resources("/Im " + ref(im));
  EXPECT_EQ(size_of(walk("/Im Do", with, {2, 0, 0, 3, 0, 0}), im), (Size{2, 3}));
  // A stray "Q" with nothing saved goes back to the starting matrix {2, 0, 0, 3} rather than the
  // identity, so the 5x scale is dropped and the image still measures 2 by 3.
  EXPECT_EQ(size_of(walk("5 0 0 5 0 0 cm Q /Im Do", with, {2, 0, 0, 3, 0, 0}), im), (Size{2, 3}));
}

TEST_F(DrawnSizesTest, OnlyReferencedImageStreamsAreRecorded) {
  QPDFObjectHandle dictionary_object =
      pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Subtype /Image /Width 1 /Height 1 >>"));
  // The name /Image itself is made indirect, so by_reference's /Subtype is a reference rather than
  // a name.
  QPDFObjectHandle image_name = pdf->makeIndirectObject(QPDFObjectHandle::newName("/Image"));
  QPDFObjectHandle by_reference = stream("x", "<< /Subtype " + ref(image_name) + " >>");
  QPDFObjectHandle no_subtype = stream("x", "<< /Width 1 >>");
  QPDFObjectHandle postscript = stream("x", "<< /Subtype /PS >>");
  QPDFObjectHandle xobjects =
      pdf->makeIndirectObject(QPDFObjectHandle::parse(pdf.get(), "<< /Im " + ref(im) + " >>"));
  QPDFObjectHandle not_a_dictionary = pdf->makeIndirectObject(QPDFObjectHandle::newInteger(3));
  // An image is recorded only when /XObject is a dictionary, given directly or by reference, and
  // the named entry is an indirect stream whose /Subtype is the direct name /Image. A direct
  // dictionary, a non-stream object, a subtype held by reference, a missing or other subtype, an
  // array and a reference to an absent object all record nothing.
  const struct {
    std::string resources;
    bool recorded;
  } cases[] = {
      {"<< /XObject << /Im " + ref(im) + " >> >>", true},
      {"<< /XObject " + ref(xobjects) + " >>", true},
      {"<< /XObject " + ref(not_a_dictionary) + " >>", false},
      {"<< /XObject [" + ref(im) + "] >>", false},
      {"<< >>", false},
      {"<< /XObject << /Im << /Subtype /Image >> >> >>", false},
      {"<< /XObject << /Im " + ref(dictionary_object) + " >> >>", false},
      {"<< /XObject << /Im " + ref(by_reference) + " >> >>", false},
      {"<< /XObject << /Im " + ref(no_subtype) + " >> >>", false},
      {"<< /XObject << /Im " + ref(postscript) + " >> >>", false},
      {"<< /XObject << /Im 999 0 R >> >>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources);
    // The 9x scale keeps a recorded size apart from the identity; only the number of entries is
    // checked here.
    auto sizes = walk("9 0 0 9 0 0 cm /Im Do", QPDFObjectHandle::parse(pdf.get(), c.resources));
    EXPECT_EQ(sizes.size(), c.recorded ? 1u : 0u);
  }
}

TEST_F(DrawnSizesTest, FormMatrixAndResources) {
  QPDFObjectHandle other = image();
  QPDFObjectHandle matrix_object =
      pdf->makeIndirectObject(QPDFObjectHandle::parse("[0.5 0 0 0.5 0 0]"));
  QPDFObjectHandle own_resources = resources("/Im " + ref(other));
  // The page scales by 200 and the form's own content keeps the identity, so only the form
  // dictionary changes the result. /Matrix must be a direct array of six numbers, or the identity
  // applies. Rotated: form matrix then page matrix gives b = 0.25 * 200 = 50 and c = -0.5 * 200 =
  // -100, so 50 by 100. A /Resources dictionary on the form replaces the caller's and sends /Im to
  // `other`; a non-dictionary falls back to the caller's.
  const struct {
    const char* name;
    std::string entries;
    std::optional<Size> im_size;
    std::optional<Size> other_size;
  } cases[] = {
      {"half", "/Matrix [0.5 0 0 0.5 0 0]", Size{100, 100}, std::nullopt},
      {"no matrix", "", Size{200, 200}, std::nullopt},
      {"five elements", "/Matrix [0.5 0 0 0.5 0]", Size{200, 200}, std::nullopt},
      {"seven elements", "/Matrix [0.5 0 0 0.5 0 0 0]", Size{200, 200}, std::nullopt},
      {"a name element", "/Matrix [0.5 0 0 /N 0 0]", Size{200, 200}, std::nullopt},
      {"by reference", "/Matrix " + ref(matrix_object), Size{200, 200}, std::nullopt},
      {"rotated", "/Matrix [0 0.25 -0.5 0 10 10]", Size{50, 100}, std::nullopt},
      {"own resources", "/Resources " + ref(own_resources), std::nullopt, Size{200, 200}},
      {"inline resources", "/Resources << /XObject << /Im " + ref(other) + " >> >>", std::nullopt,
       Size{200, 200}},
      {"resources not a dictionary", "/Resources 5", Size{200, 200}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case, since each case writes different entries into its dictionary.
    QPDFObjectHandle fm = form("1 0 0 1 0 0 cm /Im Do", c.entries);
    auto sizes = walk("200 0 0 200 0 0 cm /Fm Do", resources("/Im " + ref(im) + " /Fm " + ref(fm)));
    EXPECT_EQ(size_of(sizes, im), c.im_size);
    EXPECT_EQ(size_of(sizes, other), c.other_size);
  }
}

TEST_F(DrawnSizesTest, FormsLeaveTheCallersMatrixAlone) {
  // The form leaves a changed matrix and an unbalanced "q" behind; after /Fm Do the caller's 3x
  // scale must still be in force for the image.
  QPDFObjectHandle fm = form("50 0 0 50 0 0 cm q 2 0 0 2 0 0 cm");
  auto sizes =
      walk("3 0 0 3 0 0 cm /Fm Do /Im Do", resources("/Im " + ref(im) + " /Fm " + ref(fm)));
  EXPECT_EQ(size_of(sizes, im), (Size{3, 3}));
}

TEST_F(DrawnSizesTest, CyclesAreCutButRepeatedFormsAreWalkedEachTime) {
  // A form drawing itself at twice its scale: walked once, so the image stays at 10.
  QPDFObjectHandle self = form("");
  // The resources name `self`, so they are set after the form exists, and the content is replaced
  // afterwards; null filter and decode parameters store the text as it is.
  self.getDict().replaceKey("/Resources", resources("/Im " + ref(im) + " /Fm " + ref(self)));
  self.replaceStreamData("/Im Do 2 0 0 2 0 0 cm /Fm Do", QPDFObjectHandle::newNull(),
                         QPDFObjectHandle::newNull());
  EXPECT_EQ(size_of(walk("10 0 0 10 0 0 cm /Fm Do", resources("/Fm " + ref(self))), im),
            (Size{10, 10}));

  // Two forms drawing each other: each walked once per path.
  QPDFObjectHandle a = form("/Im Do 3 0 0 3 0 0 cm /B Do");
  QPDFObjectHandle b = form("/Im Do 5 0 0 5 0 0 cm /A Do");
  QPDFObjectHandle shared = resources("/Im " + ref(im) + " /A " + ref(a) + " /B " + ref(b));
  a.getDict().replaceKey("/Resources", shared);
  b.getDict().replaceKey("/Resources", shared);
  // A draws the image at 1, scales by 3 and enters B, which draws it at 3, scales by 5 and finds A
  // already on the path, so the walk stops and the largest size is 3 by 3.
  EXPECT_EQ(size_of(walk("/A Do", shared), im), (Size{3, 3}));

  // The same form twice on one page contributes both placements.
  QPDFObjectHandle fm = form("/Im Do");
  auto sizes = walk("q 10 0 0 40 0 0 cm /Fm Do Q q 30 0 0 5 0 0 cm /Fm Do Q",
                    resources("/Im " + ref(im) + " /Fm " + ref(fm)));
  // The placements 10x40 and 30x5 keep each axis's maximum, 30 by 40, which needs the second /Fm
  // Do to be walked as well.
  EXPECT_EQ(size_of(sizes, im), (Size{30, 40}));
}

// forms[i] runs at depth i + 1, so forms[0] to forms[15] reach depths 1 to 16 and record their
// images, while forms[16] at depth 17 is not walked and images[16] stays absent.
TEST_F(DrawnSizesTest, FormsNestedDeeperThanSixteenLevelsAreNotWalked) {
  // Form i draws image i and form i + 1; the page draws form 1 (depth 1).
  std::vector<QPDFObjectHandle> images;
  std::vector<QPDFObjectHandle> forms;
  for (int i = 0; i < 17; ++i) {
    images.push_back(image());
    forms.push_back(form("/Im Do /Next Do"));
  }
  // Resources are set in a second loop because each form names the next one, which must already
  // exist.
  for (int i = 0; i < 17; ++i) {
    std::string xobjects = "/Im " + ref(images[i]);
    if (i + 1 < 17) xobjects += " /Next " + ref(forms[i + 1]);
    forms[i].getDict().replaceKey("/Resources", resources(xobjects));
  }
  auto sizes = walk("/F1 Do", resources("/F1 " + ref(forms[0])));
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(sizes.contains(images[i].getObjGen()), i < 16) << "form " << i + 1;
  }
}

TEST_F(DrawnSizesTest, FormThatCannotBeDecodedIsSkipped) {
  QPDFObjectHandle broken = form("not flate data", "/Filter /FlateDecode");
  QPDFObjectHandle unsupported = form("data", "/Filter /JBIG2Decode");
  QPDFObjectHandle fine = form("/Im Do");
  auto sizes = walk("/Broken Do /Unsupported Do 4 0 0 4 0 0 cm /Fine Do",
                    resources("/Im " + ref(im) + " /Broken " + ref(broken) + " /Unsupported " +
                              ref(unsupported) + " /Fine " + ref(fine)));
  // A form whose data fails to decode, or that uses /JBIG2Decode, is skipped on its own: the
  // page's later placement still records 4 by 4.
  EXPECT_EQ(size_of(sizes, im), (Size{4, 4}));
}

TEST_F(DrawnSizesTest, FormPathSetIsRestoredAndHonoured) {
  QPDFObjectHandle fm = form("/Im Do");
  QPDFObjectHandle with = resources("/Im " + ref(im) + " /Fm " + ref(fm));
  DrawnSizeMap sizes;
  // A form already on the path passed in is not entered, and the walk hands the caller's path back
  // as it found it. The depth argument applies to the stream itself: at 17 even a direct /Im Do
  // records nothing, at 16 it records.
  FormPathSet forms{fm.getObjGen()};
  engine::detail::collect_drawn_sizes(*pdf, "/Fm Do", with, {}, sizes, forms, 0);
  EXPECT_TRUE(sizes.empty());
  EXPECT_EQ(forms, FormPathSet{fm.getObjGen()});
  // Depth 17 is beyond the limit even for page-level content.
  forms.clear();
  engine::detail::collect_drawn_sizes(*pdf, "/Im Do", with, {}, sizes, forms, 17);
  EXPECT_TRUE(sizes.empty());
  engine::detail::collect_drawn_sizes(*pdf, "/Im Do", with, {}, sizes, forms, 16);
  EXPECT_EQ(sizes.size(), 1u);
}

// Numbers are read as single-precision, so 0.1 becomes double(0.1f); a missing key, a short array,
// a non-number element or a non-array /Matrix yields the identity.
TEST(MatrixFromDictionaryTest, OnlyDirectArraysOfSixNumbers) {
  const struct {
    const char* dictionary;
    Matrix expected;
  } cases[] = {
      {"<< /Matrix [2 0 0 3 4 5] >>", {2, 0, 0, 3, 4, 5}},
      {"<< /Matrix [0.1 0 0 1 0 0] >>", {double(0.1f), 0, 0, 1, 0, 0}},
      {"<< >>", {}},
      {"<< /Matrix [2 0 0 3 4] >>", {}},
      {"<< /Matrix [2 0 0 3 4 (5)] >>", {}},
      {"<< /Matrix (2 0 0 3 4 5) >>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary);
    EXPECT_EQ(engine::detail::matrix_from_dictionary(QPDFObjectHandle::parse(c.dictionary)),
              c.expected);
  }
}

// The pass over a document: page order, resource inheritance and unreadable pages.
class DocumentPassTest : public ::testing::Test {
 protected:
  std::shared_ptr<QPDF> open(const std::vector<std::string>& objects) {
    // Objects are numbered from 1 in list order with the catalog as object 1; bytes is a fixture
    // member so the buffer handed to processMemoryFile outlives this call.
    bytes = fixtures::handmade_pdf(objects, "/Root 1 0 R");
    auto pdf = QPDF::create();
    // Keeps qpdf's warnings about these handmade files out of the test output.
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("test", bytes.data(), bytes.size());
    return pdf;
  }

  // /Length is the exact byte count of the text placed between "stream" and "endstream".
  static std::string content(const std::string& text) {
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }

  std::string bytes;
};

// Objects: 1 catalog, 2 page tree, 3 page, 4 image, 5 page content, 6 resources, 7 other.
TEST_F(DocumentPassTest, PageResourcesAndContent) {
  const std::string image =
      "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream";
  const std::string draw = content("100 0 0 50 0 0 cm /Im Do");
  const std::string resources = "<< /XObject << /Im 4 0 R >> >>";
  // Resources reach the page's image when given inline or by reference on the page, or by
  // reference on the tree; given inline on the tree alone they record nothing. A page reference to
  // a non-dictionary falls through to the tree's. Split contents are read as one, so a cm in one
  // stream applies to a Do in the next, and one undecodable part leaves the page with nothing.
  const struct {
    const char* name;
    std::string tree;
    std::string page;
    std::string object6;
    std::string object7;
    bool recorded;
  } cases[] = {
      {"inline on the page", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources " + resources + " >>", "null",
       "null", true},
      {"referenced from the page", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 6 0 R >>", resources, "null", true},
      {"referenced from the tree", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", resources, "null", true},
      {"inline on the tree only",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources " + resources + " >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "null", "null", false},
      {"page reference to a non-dictionary, tree reference used",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 7 0 R >>", resources, "42", true},
      {"no resources anywhere", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "null", "null", false},
      {"contents split over two streams", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 7 0 R] /Resources " + resources + " >>",
       content("100 0 0 50 0 0 cm"), content("/Im Do"), true},
      {"unreadable content", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] /Resources " + resources + " >>",
       "<< /Filter /JBIG2Decode /Length 1 >>\nstream\nx\nendstream", "null", false},
      {"no content", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /Resources " + resources + " >>", "null", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Object 5 always holds the 100x50 draw; the cases vary objects 2, 3, 6 and 7.
    auto pdf = open(
        {"<< /Type /Catalog /Pages 2 0 R >>", c.tree, c.page, image, draw, c.object6, c.object7});
    auto sizes = engine::detail::collect_document_drawn_sizes(*pdf);
    ASSERT_EQ(sizes.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(size_of(sizes, pdf->getObjectByID(4, 0)), (Size{100, 50}));
    }
  }
}

TEST_F(DocumentPassTest, LargestPlacementOverAllPagesAndNothingForUndrawnImages) {
  const std::string resources = "<< /XObject << /Im 4 0 R >> >>";
  // Two pages place image 4 at 300x20 and at 10x400; each axis keeps its maximum across pages,
  // giving 300 by 400. Object 8 is only the image's /SMask and is never drawn, so it gets no
  // entry.
  auto pdf = open({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources " + resources + " >>",
      "<< /Subtype /Image /Width 1 /Height 1 /SMask 8 0 R /Length 1 >>\nstream\nx\nendstream",
      content("300 0 0 20 0 0 cm /Im Do"),
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources " + resources + " >>",
      content("10 0 0 400 0 0 cm /Im Do"),
      "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream",
  });
  auto sizes = engine::detail::collect_document_drawn_sizes(*pdf);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(size_of(sizes, pdf->getObjectByID(4, 0)), (Size{300, 400}));
}

// Objects: 1 catalog, 2 page tree, 3 page, 4 image, 5 page content, then forms from 6, each
// drawing the next one `fan_out` times (under different matrices) and the last one the image.
std::vector<std::string> multiplying_forms(int levels, int fan_out, const std::string& page) {
  // The same layout as DocumentPassTest::content, repeated because this free function has no
  // fixture.
  auto content = [](const std::string& text) {
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  };
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources "
      "<< /XObject << /Im 4 0 R /F 6 0 R >> >> >>",
      "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream",
      content(page),
  };
  for (int level = 0; level < levels; ++level) {
    // The form at `level` is object 6 + level; its /F names the next form, 7 + level, and at the
    // last level /F is the image, object 4.
    const int next = level + 1 < levels ? 7 + level : 4;
    std::string draws;
    // Copy i scales x by i, so each level multiplies the widest width by fan_out while the height
    // stays 1.
    for (int i = 1; i <= fan_out; ++i) draws += "q " + std::to_string(i) + " 0 0 1 0 0 cm /F Do Q ";
    objects.push_back("<< /Subtype /Form /Resources << /XObject << /F " + std::to_string(next) +
                      " 0 R >> >> /Length " + std::to_string(draws.size()) + " >>\nstream\n" +
                      draws + "\nendstream");
  }
  return objects;
}

TEST_F(DocumentPassTest, ContentBeyondTheBudgetLeavesEveryImageWithoutSize) {
  // Eight placements a level over sixteen levels would be 8^16 form expansions, and 2000
  // entries of one page in the page tree read its content 2000 times: each walk stops at its
  // budget (1 MiB here), and then the direct placements of the image no longer count either,
  // since the placements the walk did not reach may be larger.
  constexpr uint64_t kBudget = 1 << 20;
  auto forms = open(multiplying_forms(16, 8, "10 0 0 10 0 0 cm /Im Do /F Do"));
  EXPECT_TRUE(engine::detail::collect_document_drawn_sizes(*forms, kBudget).empty());

  // A pre-existing entry under object 99 checks that a walk cut short by the budget adds nothing
  // and keeps what the map already held.
  DrawnSizeMap sizes{{QPDFObjGen(99, 0), DrawnSize{1, 2}}};
  FormPathSet path;
  QPDFObjectHandle page = forms->getObjectByID(3, 0);
  // Walks the page's own content against its resources with the same budget; the path must be
  // empty again even though the walk stopped early.
  engine::detail::collect_drawn_sizes(*forms, "/Im Do /F Do", page.getKey("/Resources"), {}, sizes,
                                      path, 0, kBudget);
  EXPECT_EQ(sizes.size(), 1u) << "a stream walk past the budget records nothing";
  EXPECT_TRUE(path.empty());

  std::string kids;
  // 2000 kids all name object 3, so one page with about 1000 bytes of content is read 2000 times,
  // roughly 2 MB against the 1 MiB budget.
  for (int i = 0; i < 2000; ++i) kids += "3 0 R ";
  std::string drawing = "10 0 0 10 0 0 cm /Im Do ";
  while (drawing.size() < 1000) drawing += "0 0 1 1 re f ";
  auto shared = open({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count 2000 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /XObject << /Im 4 0 R >> >> >>",
      "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream",
      content(drawing),
  });
  EXPECT_TRUE(engine::detail::collect_document_drawn_sizes(*shared, kBudget).empty());
  EXPECT_EQ(engine::detail::collect_document_drawn_sizes(*shared).size(), 1u)
      << "2 MB of page content is within the default budget";
}

TEST_F(DocumentPassTest, DrawsCountAgainstTheBudget) {
  // Each "Do" is held until its stream is read whole: a few bytes each, they cost the budget
  // their own share, and a stream with more draws than the budget pays for records nothing.
  constexpr uint64_t kBudget = 1 << 20;
  auto pdf = open({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /XObject << /Im 4 0 R >> >> >>",
      "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream",
  });
  QPDFObjectHandle resources = pdf->getObjectByID(3, 0).getKey("/Resources");
  // Each "/Im Do\n" is 7 bytes: 10,000 draws are 70,000 bytes and record, while 100,000 are
  // 700,000 bytes, still under 1 MiB of content, yet record nothing, so each held draw costs more
  // than its own bytes.
  for (const auto& [draws, recorded] : {std::pair{10'000, true}, std::pair{100'000, false}}) {
    SCOPED_TRACE(draws);
    std::string content;
    for (int i = 0; i < draws; ++i) content += "/Im Do\n";
    // Makes sure a failure comes from the draws and not from the content's length alone passing
    // the budget.
    ASSERT_LT(content.size(), kBudget);
    DrawnSizeMap sizes;
    FormPathSet path;
    engine::detail::collect_drawn_sizes(*pdf, content, resources, {}, sizes, path, 0, kBudget);
    EXPECT_EQ(sizes.size(), recorded ? 1u : 0u);
  }
}

TEST_F(DocumentPassTest, ASmallFormPlacedOftenOnEveryPageCostsWhatItHolds) {
  // Ten pages, each drawing the image and placing one 12-byte form 70 times (a table's rule, a
  // bullet): 700 placements of 12 bytes. Were each to cost a few kilobytes of the budget (1 MiB
  // here), the walk would stop and leave the image without a size.
  constexpr uint64_t kBudget = 1 << 20;
  constexpr int kPages = 10;
  std::string kids;
  // Pages are objects 6, 8, ..., 24, and each page's content is the next odd object, 7 + 2 * page.
  for (int page = 0; page < kPages; ++page) kids += std::to_string(6 + 2 * page) + " 0 R ";
  // Object 3 is one resource dictionary named by every page; object 5 is the 12-byte form, which
  // places no image.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>",
      "<< /XObject << /Im 4 0 R /Fm 5 0 R >> >>",
      "<< /Subtype /Image /Width 1 /Height 1 /Length 1 >>\nstream\nx\nendstream",
      "<< /Subtype /Form /BBox [0 0 1 1] /Length 12 >>\nstream\n0 0 1 1 re f\nendstream",
  };
  for (int page = 0; page < kPages; ++page) {
    std::string drawing = "q 200 0 0 100 0 0 cm /Im Do Q\n";
    for (int i = 0; i < 70; ++i) {
      // 70 placements shifted by 10 units in x at scale 1; the form draws no image, so only the
      // walk's cost matters here.
      drawing += "q 1 0 0 1 " + std::to_string(10 * i) + " 0 cm /Fm Do Q\n";
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(7 + 2 * page) +
                      " 0 R /Resources 3 0 R >>");
    objects.push_back(content(drawing));
  }
  auto pdf = open(objects);
  auto sizes = engine::detail::collect_document_drawn_sizes(*pdf, kBudget);
  ASSERT_EQ(sizes.size(), 1u);
  // The image's own 200 by 100 placement survives only if all 700 form placements fit within the
  // budget.
  EXPECT_EQ(size_of(sizes, pdf->getObjectByID(4, 0)), (Size{200, 100}));
}

TEST_F(DocumentPassTest, FormsWithinTheBudgetAreAllWalked) {
  // 1 + 30 + 900 expansions of small forms stay well within the default budget.
  auto pdf = open(multiplying_forms(3, 30, "/F Do"));
  // The page draws form 6 once, it draws form 7 thirty times, each of those draws form 8 thirty
  // times, and form 8 places the image thirty times: 1 + 30 + 900 form walks.
  auto sizes = engine::detail::collect_document_drawn_sizes(*pdf);
  ASSERT_EQ(sizes.size(), 1u);
  // The widest placement multiplies the largest copy scale of each level: 30 * 30 * 30 = 27000
  // wide, with height 1 throughout.
  EXPECT_EQ(size_of(sizes, pdf->getObjectByID(4, 0)), (Size{27000, 1}));
}

}  // namespace
}  // namespace tarnwick
