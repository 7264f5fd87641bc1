// Merging PDFs: page order, what of the first input survives, passwords and odd page trees.
#include <gtest/gtest.h>

#include <qpdf/QPDFNameTreeObjectHelper.hh>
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
using fixtures::Encryption;
using page_checks::without_white_space;
using QOH = QPDFObjectHandle;

std::vector<std::string> page_texts(const fs::path& pdf) {
  std::vector<std::string> texts;
  const int count = page_checks::page_count(pdf);
  for (int page = 1; page <= count; ++page) {
    texts.push_back(without_white_space(page_checks::page_text(pdf, page)));
  }
  return texts;
}

// A document whose pages draw the given words, on pages of the given size.
std::shared_ptr<QPDF> pages_saying(const std::vector<std::string>& words, double width = 612,
                                   double height = 792) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  for (const auto& word : words) {
    fixtures::add_page(*pdf, "BT /F1 12 Tf 20 20 Td (" + word + ") Tj ET", width, height);
  }
  return pdf;
}

// Three pages A1..A3 with everything a catalog may point at: outlines, an information
// dictionary, a page mode, named destinations, an open action, and a link on A1 to A3.
std::shared_ptr<QPDF> rich_document() {
  auto pdf = pages_saying({"A1", "A2", "A3"});
  auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  QOH a1 = pages[0].getObjectHandle();
  QOH a2 = pages[1].getObjectHandle();
  QOH a3 = pages[2].getObjectHandle();
  QOH link = pdf->makeIndirectObject(
      QOH::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] >>"));
  link.replaceKey("/Dest", QOH::newArray({a3, QOH::newName("/Fit")}));
  link.replaceKey("/P", a1);
  a1.replaceKey("/Annots", QOH::newArray({link}));
  QOH root = pdf->getRoot();
  QOH outline = pdf->makeIndirectObject(QOH::parse("<< /Title (Chapter) >>"));
  outline.replaceKey("/Dest", QOH::newArray({a2, QOH::newName("/Fit")}));
  QOH outlines = pdf->makeIndirectObject(QOH::parse("<< /Type /Outlines /Count 1 >>"));
  outline.replaceKey("/Parent", outlines);
  outlines.replaceKey("/First", outline);
  outlines.replaceKey("/Last", outline);
  root.replaceKey("/Outlines", outlines);
  root.replaceKey("/PageMode", QOH::newName("/UseNone"));
  root.replaceKey("/OpenAction", QOH::newArray({a2, QOH::newName("/Fit")}));
  QOH dests = QOH::newDictionary();
  dests.replaceKey("/end", QOH::newArray({a3, QOH::newName("/Fit")}));
  root.replaceKey("/Dests", pdf->makeIndirectObject(dests));
  pdf->getTrailer().replaceKey("/Info", pdf->makeIndirectObject(QOH::parse("<< /Title (Rich) >>")));
  return pdf;
}

class MergeTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path output() const { return folder / "merged.pdf"; }
};

TEST_F(MergeTest, PagesComeInInputOrderUnderTheFirstInputsCatalog) {
  const auto a = fixtures::write(*rich_document(), folder / "a.pdf");
  const auto b = fixtures::write(*pages_saying({"B1", "B2"}, 595, 842), folder / "b.pdf");
  auto merged = pdf_tools::merge({a, b}, output(), {});
  ASSERT_TRUE(merged.has_value()) << merged.error().text();

  EXPECT_EQ(page_texts(output()), (std::vector<std::string>{"A1", "A2", "A3", "B1", "B2"}));
  const auto shapes = page_checks::page_shapes(output());
  ASSERT_EQ(shapes.size(), 5u);
  EXPECT_EQ(shapes[2].width, 612);
  EXPECT_EQ(shapes[3].width, 595);
  EXPECT_EQ(shapes[4].height, 842);

  auto read = fixtures::read(output());
  EXPECT_EQ(read->getPDFVersion(), "1.5");
  EXPECT_FALSE(read->isEncrypted());
  EXPECT_FALSE(read->getTrailer().hasKey("/Info"));
  QOH root = read->getRoot();
  EXPECT_FALSE(root.hasKey("/Outlines"));
  EXPECT_EQ(root.getKey("/PageMode").getName(), "/UseNone");
  EXPECT_EQ(root.getKey("/Pages").getKey("/Count").getIntValue(), 5);
  // References to pages from the page's annotations and from the catalog reach the copies.
  auto pages = QPDFPageDocumentHelper(*read).getAllPages();
  QOH link = pages[0].getObjectHandle().getKey("/Annots").getArrayItem(0);
  EXPECT_EQ(link.getKey("/Dest").getArrayItem(0).getObjGen(),
            pages[2].getObjectHandle().getObjGen());
  EXPECT_EQ(link.getKey("/P").getObjGen(), pages[0].getObjectHandle().getObjGen());
  EXPECT_EQ(root.getKey("/OpenAction").getArrayItem(0).getObjGen(),
            pages[1].getObjectHandle().getObjGen());
  EXPECT_EQ(root.getKey("/Dests").getKey("/end").getArrayItem(0).getObjGen(),
            pages[2].getObjectHandle().getObjGen());
  for (auto& page : pages) {
    EXPECT_EQ(page.getObjectHandle().getKey("/Parent").getObjGen(),
              root.getKey("/Pages").getObjGen());
  }
  EXPECT_TRUE(fixtures::qpdf_check(output()));
  EXPECT_TRUE(page_checks::renders_cleanly(output()));
}

QOH go_to(QOH destination) {
  QOH action = QOH::parse("<< /S /GoTo >>");
  action.replaceKey("/D", destination);
  return action;
}

QOH link_to(const std::string& entry, QOH target) {
  QOH link = QOH::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0] >>");
  link.replaceKey(entry, target);
  return link;
}

// Three pages that name their places as pdfTeX does, the same names in every document: strings
// in the "Dests" name tree (one level of kids below the root) and, the older way, names in the
// catalog's "Dests" dictionary. Page 1's links reach them by every road a link has.
std::shared_ptr<QPDF> named_places(const std::string& word) {
  auto pdf = pages_saying({word + "1", word + "2", word + "3"});
  auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  const auto page = [&](size_t i) { return pages[i].getObjectHandle(); };
  const auto fit = [&](size_t i) { return QOH::newArray({page(i), QOH::newName("/Fit")}); };
  QOH leaf = QOH::newDictionary();
  leaf.replaceKey("/Names",
                  QOH::newArray({QOH::newString("page.1"), fit(0), QOH::newString("page.2"),
                                 pdf->makeIndirectObject(fit(1)), QOH::newString("page.3"), fit(2),
                                 QOH::newString("section.1"), fit(2)}));
  leaf.replaceKey("/Limits",
                  QOH::newArray({QOH::newString("page.1"), QOH::newString("section.1")}));
  QOH tree = QOH::newDictionary();
  tree.replaceKey("/Kids", QOH::newArray({pdf->makeIndirectObject(leaf)}));
  QOH names = QOH::newDictionary();
  names.replaceKey("/Dests", pdf->makeIndirectObject(tree));
  pdf->getRoot().replaceKey("/Names", names);
  QOH old_style = QOH::newDictionary();
  old_style.replaceKey("/figure.1", QOH::parse("<< >>"));
  old_style.getKey("/figure.1").replaceKey("/D", fit(1));
  pdf->getRoot().replaceKey("/Dests", pdf->makeIndirectObject(old_style));

  QOH chained = QOH::parse("<< /S /URI /URI (https://example.org/) >>");
  chained.replaceKey("/Next",
                     QOH::newArray({pdf->makeIndirectObject(go_to(QOH::newString("page.3")))}));
  page(0).replaceKey("/Annots",
                     QOH::newArray({
                         link_to("/Dest", QOH::newString("section.1")),
                         link_to("/A", pdf->makeIndirectObject(go_to(QOH::newString("page.2")))),
                         link_to("/Dest", QOH::newName("/figure.1")),
                         link_to("/A", chained),
                         link_to("/Dest", QOH::newString("page.1")),
                     }));
  page(1).replaceKey("/AA", QOH::parse("<< >>"));
  page(1).getKey("/AA").replaceKey("/O", go_to(QOH::newString("page.1")));
  return pdf;
}

// The page a destination leads to in `pdf` (0-based), following names through the catalog as a
// viewer does; none when it leads nowhere.
std::optional<size_t> page_reached(QPDF& pdf, QOH destination) {
  if (destination.isString()) {
    QPDFNameTreeObjectHelper tree(pdf.getRoot().getKey("/Names").getKey("/Dests"), pdf);
    QOH found;
    if (!tree.findObject(destination.getUTF8Value(), found)) return std::nullopt;
    destination = found;
  } else if (destination.isName()) {
    destination = pdf.getRoot().getKey("/Dests").getKey(destination.getName());
  }
  if (destination.isDictionary()) destination = destination.getKey("/D");
  if (!destination.isArray()) return std::nullopt;
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].getObjectHandle().getObjGen() == destination.getArrayItem(0).getObjGen()) return i;
  }
  return std::nullopt;
}

// Where the links of the page at `first` (the first page of an input) and the open action of
// the page after it lead, each as a page of the whole document.
std::vector<std::optional<size_t>> places_reached(QPDF& pdf, size_t first) {
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  std::vector<std::optional<size_t>> reached;
  for (QOH link : pages[first].getObjectHandle().getKey("/Annots").aitems()) {
    QOH action = link.getKey("/A");
    if (action.getKey("/S").isNameAndEquals("/URI"))
      action = action.getKey("/Next").getArrayItem(0);
    reached.push_back(
        page_reached(pdf, link.hasKey("/Dest") ? link.getKey("/Dest") : action.getKey("/D")));
  }
  reached.push_back(page_reached(
      pdf, pages[first + 1].getObjectHandle().getKey("/AA").getKey("/O").getKey("/D")));
  return reached;
}

// Only the first input's catalog survives a merge, and with it only its names: the links of
// the later inputs have their named destinations written out, so that they lead into their own
// pages rather than into the first input's or nowhere.
TEST_F(MergeTest, LinksOfEveryInputLeadIntoItsOwnPages) {
  const auto a = fixtures::write(*named_places("A"), folder / "a.pdf");
  const auto b = fixtures::write(*named_places("B"), folder / "b.pdf");
  auto merged = pdf_tools::merge({a, b, b}, output(), {});
  ASSERT_TRUE(merged.has_value()) << merged.error().text();
  EXPECT_EQ(page_texts(output()),
            (std::vector<std::string>{"A1", "A2", "A3", "B1", "B2", "B3", "B1", "B2", "B3"}));

  auto read = fixtures::read(output());
  // section.1, page.2, figure.1, page.3 after a link to the web, page.1, and page 2's open action.
  const std::vector<size_t> places = {2, 1, 1, 2, 0, 0};
  for (size_t first : {0u, 3u, 6u}) {
    SCOPED_TRACE(first);
    std::vector<std::optional<size_t>> expected;
    for (size_t place : places) expected.push_back(first + place);
    EXPECT_EQ(places_reached(*read, first), expected);
  }
  EXPECT_TRUE(fixtures::qpdf_check(output()));
}

// A name the document does not give stays as it was; a name tree that lists its nodes over and
// over, or lists a node below itself, is read once through.
TEST_F(MergeTest, UnknownNamesAndTangledNameTreesLeaveTheLinksAlone) {
  auto tangled = named_places("B");
  QOH tree = tangled->getRoot().getKey("/Names").getKey("/Dests");
  QOH kids = tree.getKey("/Kids");
  QOH node = kids.getArrayItem(0);
  for (int level = 0; level < 64; ++level) {
    node = tangled->makeIndirectObject(QOH::newDictionary());
    node.replaceKey("/Kids", QOH::newArray({kids.getArrayItem(0), kids.getArrayItem(0)}));
    kids = QOH::newArray({node, node});
  }
  kids.appendItem(tree);
  tree.replaceKey("/Kids", kids);
  QOH first_page = QPDFPageDocumentHelper(*tangled).getAllPages()[0].getObjectHandle();
  first_page.getKey("/Annots").getArrayItem(0).replaceKey("/Dest", QOH::newString("nowhere"));

  const auto a = fixtures::write(*named_places("A"), folder / "a.pdf");
  const auto b = fixtures::write(*tangled, folder / "b.pdf");
  auto merged = pdf_tools::merge({a, b}, output(), {});
  ASSERT_TRUE(merged.has_value()) << merged.error().text();
  auto read = fixtures::read(output());
  QOH links = QPDFPageDocumentHelper(*read).getAllPages()[3].getObjectHandle().getKey("/Annots");
  EXPECT_EQ(links.getArrayItem(0).getKey("/Dest").getUTF8Value(), "nowhere");
  EXPECT_EQ(page_reached(*read, links.getArrayItem(1).getKey("/A").getKey("/D")), 4u);
}

TEST_F(MergeTest, NeedsAtLeastTwoInputs) {
  const auto a = fixtures::write(*pages_saying({"A1"}), folder / "a.pdf");
  for (const auto& inputs : {std::vector<fs::path>{}, std::vector<fs::path>{a}}) {
    auto merged = pdf_tools::merge(inputs, output(), {});
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().text(), "Select at least two PDFs");
  }
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(MergeTest, PasswordsGoWithTheInputAtTheirPosition) {
  const auto plain = fixtures::write(*pages_saying({"P"}), folder / "plain.pdf");
  const auto locked_a = fixtures::write(*pages_saying({"LA"}), folder / "la.pdf",
                                        {.encryption = Encryption::aes_128, .user_password = "a"});
  const auto locked_b = fixtures::write(*pages_saying({"LB"}), folder / "lb.pdf",
                                        {.encryption = Encryption::aes_256, .user_password = "b"});
  struct Case {
    std::vector<fs::path> inputs;
    std::vector<pdf_tools::Password> passwords;
    std::string outcome;  // the error, or the pages' words joined
  };
  const std::vector<Case> cases = {
      {{plain, locked_b}, {}, "encrypted_pdf|Password required"},
      {{plain, locked_b}, {"b"}, "encrypted_pdf|Password required"},
      {{plain, locked_b}, {std::nullopt, ""}, "encrypted_pdf|Password required"},
      {{plain, locked_b}, {std::nullopt, "a"}, "wrong_password|Incorrect PDF password"},
      {{plain, locked_b}, {std::nullopt, "b"}, "PLB"},
      {{locked_a, locked_b}, {"a", "b"}, "LALB"},
      // A shorter list leaves the remaining inputs without a password.
      {{locked_a, plain, plain}, {"a"}, "LAPP"},
  };
  for (const Case& c : cases) {
    fs::remove(output());
    auto merged = pdf_tools::merge(c.inputs, output(), c.passwords);
    if (!merged) {
      EXPECT_EQ(merged.error().text(), c.outcome);
      EXPECT_FALSE(fs::exists(output()));
      continue;
    }
    std::string words;
    for (const auto& text : page_texts(output())) words += text;
    EXPECT_EQ(words, c.outcome);
    EXPECT_FALSE(fixtures::read(output())->isEncrypted());
  }
}

TEST_F(MergeTest, InheritedAttributesStayWithTheirPagesAndReachNoOtherInput) {
  const auto tree = fixtures::spit(folder / "tree.pdf", page_tree_fixtures::inheriting_tree());
  // Its page has its own size and fonts but no rotation, like most pages.
  const auto plain = fixtures::write(*pages_saying({"Plain"}, 200, 200), folder / "plain.pdf");
  ASSERT_TRUE(pdf_tools::merge({tree, plain}, output(), {}));

  EXPECT_EQ(page_texts(output()),
            (std::vector<std::string>{"Outer", "Innerone", "Innertwo", "Plain"}));
  const auto shapes = page_checks::page_shapes(output());
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].width, 612);
  EXPECT_EQ(shapes[0].rotation, 180);
  EXPECT_EQ(shapes[1].width, 280);  // the crop box
  EXPECT_EQ(shapes[1].rotation, 90);
  EXPECT_EQ(shapes[3].width, 200);
  EXPECT_EQ(shapes[3].rotation, 0);
  EXPECT_TRUE(fixtures::qpdf_check(output()));
  EXPECT_TRUE(page_checks::renders_cleanly(output()));
}

TEST_F(MergeTest, OddPageTreesStillMerge) {
  const auto plain = fixtures::write(*pages_saying({"Plain"}, 400, 400), folder / "plain.pdf");
  // The first input's tree loops back to its root.
  const auto loop = fixtures::spit(folder / "loop.pdf", page_tree_fixtures::looping_tree());
  ASSERT_TRUE(pdf_tools::merge({loop, plain}, output(), {}));
  EXPECT_EQ(page_checks::page_count(output()), 3);
  EXPECT_TRUE(fixtures::qpdf_check(output()));

  // A page object listed twice in one tree is merged once.
  const auto twice = fixtures::spit(
      folder / "twice.pdf",
      fixtures::handmade_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 150 150] >>"},
                             "/Root 1 0 R"));
  ASSERT_TRUE(pdf_tools::merge({twice, plain}, output(), {}));
  const auto shapes = page_checks::page_shapes(output());
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].width, 100);
  EXPECT_EQ(shapes[1].width, 150);
  EXPECT_EQ(shapes[2].width, 400);
  EXPECT_TRUE(fixtures::qpdf_check(output()));
}

TEST_F(MergeTest, FirstInputWithoutAPageTreeLendsOnlyItsCatalog) {
  const auto bare = fixtures::spit(
      folder / "bare.pdf",
      fixtures::handmade_pdf({"<< /Type /Catalog /PageLayout /TwoColumnLeft >>"}, "/Root 1 0 R"));
  const auto plain = fixtures::write(*pages_saying({"Plain"}), folder / "plain.pdf");
  ASSERT_TRUE(pdf_tools::merge({bare, plain}, output(), {}));
  EXPECT_EQ(page_texts(output()), std::vector<std::string>{"Plain"});
  EXPECT_EQ(fixtures::read(output())->getRoot().getKey("/PageLayout").getName(), "/TwoColumnLeft");
  EXPECT_TRUE(fixtures::qpdf_check(output()));

  // The root may then come from a later input even when that input has no catalog (and so no
  // pages of its own): the result has no pages, but it is a valid file.
  const auto no_catalog = fixtures::spit(
      folder / "no-catalog.pdf",
      fixtures::handmade_pdf({"<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] >>"},
                             ""));
  ASSERT_TRUE(pdf_tools::merge({bare, no_catalog}, output(), {}));
  EXPECT_TRUE(QPDFPageDocumentHelper(*fixtures::read(output())).getAllPages().empty());
  EXPECT_TRUE(fixtures::qpdf_check(output()));
}

TEST_F(MergeTest, MissingCatalogOrPageTreeEverywhereFails) {
  const auto no_tree = fixtures::spit(
      folder / "no-tree.pdf", fixtures::handmade_pdf({"<< /Type /Catalog >>"}, "/Root 1 0 R"));
  const auto no_catalog = fixtures::spit(
      folder / "no-catalog.pdf",
      fixtures::handmade_pdf({"<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 100 100] >>"},
                             ""));
  const std::vector<std::pair<std::vector<fs::path>, std::string>> cases = {
      {{no_tree, no_tree}, "Pages root not found"},
      {{no_catalog, no_catalog}, "Catalog not found"},
  };
  for (const auto& [inputs, error] : cases) {
    auto merged = pdf_tools::merge(inputs, output(), {});
    ASSERT_FALSE(merged.has_value()) << error;
    EXPECT_EQ(merged.error().text(), error);
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(MergeTest, UnreadableInputEndsTheMergeWithItsText) {
  const auto plain = fixtures::write(*pages_saying({"Plain"}), folder / "plain.pdf");
  fixtures::spit(folder / "bad.pdf", "not a pdf");
  auto merged = pdf_tools::merge({plain, folder / "bad.pdf"}, output(), {});
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().text(), "invalid_pdf|couldn't parse input: invalid file header");
  EXPECT_FALSE(fs::exists(output()));
}

}  // namespace
}  // namespace tarnwick
