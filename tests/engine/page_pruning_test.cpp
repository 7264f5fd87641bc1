// What a selection keeps of the objects that refer to pages: only what serves the kept pages,
// each still leading to its page in the output; nothing of a page left out.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/pdf_tools.h"
#include "page_references_fixture.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// What an output's referring objects say, each leading to the text its page draws.
struct Summary {
  // Text each page draws, in page-tree order. Every other list names pages by this text, so
  // outputs are compared by what a page shows rather than by object numbers.
  std::vector<std::string> pages;
  std::vector<std::string> outline;   // one ". " per level, " (closed)", ">" and the page
  std::vector<std::string> named;     // every named destination and its page
  std::vector<std::string> links;     // per page, each link's destination and its page
  std::vector<std::string> fields;    // each field and the pages of its widgets
  std::vector<std::string> elements;  // the Document element's kids: ID and page
  std::string parent_tree;            // its keys
  std::string open_action;            // the page it shows, "none" without one
  // The defaulted equality lets EXPECT_EQ compare whole summaries, and operator<< below prints
  // both sides when they differ.
  bool operator==(const Summary&) const = default;
};

// Prints each list on its own line with every item bracketed, so a failing comparison shows which
// list and which item differ.
std::ostream& operator<<(std::ostream& out, const Summary& summary) {
  auto list = [&](const char* name, const std::vector<std::string>& items) {
    out << name << ":";
    for (const auto& item : items) out << " [" << item << "]";
    out << "\n";
  };
  list("pages", summary.pages);
  list("outline", summary.outline);
  list("named", summary.named);
  list("links", summary.links);
  list("fields", summary.fields);
  list("elements", summary.elements);
  return out << "parent tree: " << summary.parent_tree << "\nopen: " << summary.open_action;
}

class OutputReader {
 public:
  // Reads every page first, keying its drawn text by object and generation. It then collects named
  // destinations from the catalog's Dests dictionary and after that from the name tree, so a key
  // found in both keeps the name tree's value. A page whose content has no match records an empty
  // text.
  explicit OutputReader(const fs::path& path) : pdf_(fixtures::read(path)) {
    // Captures the string operand a page shows, such as "Page 3", from its decoded content.
    static const std::regex drawn("\\((Page [0-9])\\)");
    for (auto& page : QPDFPageDocumentHelper(*pdf_).getAllPages()) {
      QPDFObjectHandle object = page.getObjectHandle();
      const std::string content = page_content(object);
      std::smatch match;
      std::regex_search(content, match, drawn);
      texts_[object.getObjGen()] = match.str(1);
      order_.push_back(match.str(1));
    }
    QPDFObjectHandle catalog = pdf_->getRoot();
    if (catalog.getKey("/Dests").isDictionary()) {
      // Dictionary keys keep their slash, so these names read "/p1" while name-tree keys read
      // "s1".
      for (auto& [key, value] : catalog.getKey("/Dests").ditems()) named_[key] = value;
    }
    // walk_name_tree returns at once on anything but a dictionary, so a file without a name tree
    // adds nothing here.
    walk_name_tree(catalog.getKey("/Names").getKey("/Dests"));
  }

  QPDF& pdf() { return *pdf_; }

  // Builds every list from the file as written. named comes from a std::map, so it is sorted by
  // key: "/p1" comes before "s1".
  Summary summary() {
    Summary summary;
    summary.pages = order_;
    outline(pdf_->getRoot().getKey("/Outlines"), "", summary.outline);
    for (const auto& [key, value] : named_) summary.named.push_back(key + ">" + target(value));
    for (auto& page : QPDFPageDocumentHelper(*pdf_).getAllPages()) {
      // Links are listed page by page in output order and prefixed by their page's text, as in
      // "Page 1: Page 3" for the fixture's explicit link.
      for (QPDFObjectHandle annotation : page.getObjectHandle().getKey("/Annots").aitems()) {
        if (!annotation.getKey("/Subtype").isNameAndEquals("/Link")) continue;
        summary.links.push_back(texts_[page.getObjectHandle().getObjGen()] + ": " +
                                link_target(annotation));
      }
    }
    // Each top-level field gives its title and the pages of its widgets. A field without Kids is
    // its own widget, as "three" is in the fixture.
    for (QPDFObjectHandle field : pdf_->getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
      std::string line = field.getKey("/T").getUTF8Value() + ":";
      QPDFObjectHandle kids = field.getKey("/Kids");
      for (QPDFObjectHandle widget :
           kids.isArray() ? kids.getArrayAsVector() : std::vector<QPDFObjectHandle>{field}) {
        line += " " + text_of(widget.getKey("/P"));
      }
      summary.fields.push_back(line);
    }
    QPDFObjectHandle tree = pdf_->getRoot().getKey("/StructTreeRoot");
    // Elements are the kids of the root's K, the Document element. A single kid outside an array
    // is wrapped so that it is read the same way.
    QPDFObjectHandle kids = tree.getKey("/K").getKey("/K");
    for (QPDFObjectHandle element :
         kids.isArray() ? kids.getArrayAsVector() : std::vector<QPDFObjectHandle>{kids}) {
      QPDFObjectHandle page = element.getKey("/Pg");
      // An element without its own Pg may name its page in a marked-content reference under K, as
      // e4 does.
      if (page.isNull()) page = element.getKey("/K").getKey("/Pg");
      summary.elements.push_back(element.getKey("/ID").getUTF8Value() + ">" + text_of(page));
    }
    QPDFObjectHandle numbers = tree.getKey("/ParentTree").getKey("/Nums");
    // Nums alternates keys and values, so only even positions are kept. For pages 2 and 1 of the
    // fixture this gives "0 1".
    for (int i = 0; i < numbers.getArrayNItems(); i += 2) {
      summary.parent_tree += (i ? " " : "") + numbers.getArrayItem(i).unparse();
    }
    QPDFObjectHandle open = pdf_->getRoot().getKey("/OpenAction");
    // The open action is resolved like any destination, and a missing one reads "none".
    summary.open_action = open.isNull() ? "none" : target(open);
    return summary;
  }

  // Every object of the file, as text, with stream data decoded.
  std::string everything() {
    std::string all;
    for (QPDFObjectHandle object : pdf_->getAllObjects()) {
      all += object.unparse() + "\n";
      // Streams add their decoded data, so the texts a page draws count among what must be gone.
      if (object.isStream()) all += page_content(object) + "\n";
    }
    return all;
  }

  // How many objects of the file are pages.
  int page_objects() {
    // Counts Page dictionaries among all objects of the file, reachable or not, so a pruned page
    // that is written but left out of the tree is still found.
    int count = 0;
    for (QPDFObjectHandle object : pdf_->getAllObjects()) {
      count += object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page");
    }
    return count;
  }

 private:
  // Takes either a page, whose Contents must be a single stream, or a stream itself. Anything else
  // reads as empty, and the data is fully decoded.
  static std::string page_content(QPDFObjectHandle stream) {
    if (stream.isDictionary() && stream.getKey("/Contents").isStream()) {
      stream = stream.getKey("/Contents");
    }
    if (!stream.isStream()) return "";
    auto data = stream.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }

  void walk_name_tree(QPDFObjectHandle node) {
    // An indirect node already entered is skipped, so a node listing itself among its Kids is read
    // only once.
    if (!node.isDictionary() || (node.isIndirect() && !entered_.insert(node.getObjGen()).second)) {
      return;
    }
    QPDFObjectHandle names = node.getKey("/Names");
    // Pairs are read only while a value follows its key, so an odd last entry is passed over and a
    // missing Names array gives none.
    for (int i = 0; i + 1 < (names.isArray() ? names.getArrayNItems() : 0); i += 2) {
      // A later pair with the same key replaces the earlier one.
      named_[names.getArrayItem(i).getUTF8Value()] = names.getArrayItem(i + 1);
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      for (QPDFObjectHandle kid : kids.aitems()) walk_name_tree(kid);
    }
  }

  std::string text_of(QPDFObjectHandle page) {
    // A direct or absent reference reads "nothing". A reference to anything not among the current
    // pages reads "a page not in the tree".
    if (!page.isIndirect()) return "nothing";
    auto found = texts_.find(page.getObjGen());
    return found == texts_.end() ? "a page not in the tree" : found->second;
  }

  // The page a destination, named or explicit, or a GoTo action leads to.
  std::string target(QPDFObjectHandle destination) {
    // A GoTo action, or a name-tree value such as s2's, carries its destination under D.
    if (destination.isDictionary()) destination = destination.getKey("/D");
    // Names are looked up with their slash and strings by their text, matching how each source was
    // stored. For example, "/Dest /p2" finds "/p2", whose array leads to "Page 2".
    if (destination.isName() || destination.isString()) {
      const std::string key =
          destination.isName() ? destination.getName() : destination.getUTF8Value();
      auto found = named_.find(key);
      if (found == named_.end()) return "unknown name " + key;
      destination = found->second;
      if (destination.isDictionary()) destination = destination.getKey("/D");
    }
    // A URI action has no D, so it is null here and reads "nothing", as "Website" does.
    if (!destination.isArray()) return "nothing";
    return text_of(destination.getArrayItem(0));
  }

  std::string link_target(QPDFObjectHandle item) {
    // A Dest entry wins over an action when an item has both.
    if (item.hasKey("/Dest")) return target(item.getKey("/Dest"));
    if (item.hasKey("/A")) return target(item.getKey("/A"));
    return "none";
  }

  // Children follow their parent, each level one ". " deeper, and an item's children are read by
  // recursing on that item.
  void outline(QPDFObjectHandle parent, const std::string& indent,
               std::vector<std::string>& lines) {
    for (QPDFObjectHandle item = parent.getKey("/First"); item.isDictionary();
         item = item.getKey("/Next")) {
      std::string line = indent + item.getKey("/Title").getUTF8Value();
      // A negative Count marks an item whose children are hidden, as with the fixture's "Chapter
      // three".
      if (item.getKey("/Count").isInteger() && item.getKey("/Count").getIntValue() < 0) {
        line += " (closed)";
      }
      // Items left without a destination or action get no ">" part, which is how a chapter whose
      // own page was pruned shows.
      if (item.hasKey("/Dest") || item.hasKey("/A")) line += ">" + link_target(item);
      lines.push_back(line);
      outline(item, indent + ". ", lines);
    }
  }

  std::shared_ptr<QPDF> pdf_;
  // Maps the object and generation of each page to its drawn text.
  std::map<QPDFObjGen, std::string> texts_;
  std::vector<std::string> order_;
  // Named destinations from both sources, by key.
  std::map<std::string, QPDFObjectHandle> named_;
  // Name-tree nodes already entered.
  std::set<QPDFObjGen> entered_;
};

// The outline's "Count" entries agree with the items it shows.
long long shown_items(QPDFObjectHandle parent) {
  long long shown = 0;
  for (QPDFObjectHandle item = parent.getKey("/First"); item.isDictionary();
       item = item.getKey("/Next")) {
    const long long count =
        item.getKey("/Count").isInteger() ? item.getKey("/Count").getIntValue() : 0;
    const long long below = shown_items(item);
    // An open item's Count must equal its shown descendants and a closed one's their negation. An
    // item without Count must show none.
    EXPECT_EQ(count, count < 0 ? -below : below) << item.getKey("/Title").getUTF8Value();
    // Each item counts itself plus, when open, its shown descendants. In the fixture, Chapter one
    // gives 2 and the other three items give 1 each, making the root's 5.
    shown += 1 + (count > 0 ? below : 0);
  }
  return shown;
}

TEST(PagePruningTest, SelectionKeepsOnlyWhatServesItsPages) {
  fixtures::TempFolder folder;
  const fs::path input =
      fixtures::spit(folder / "referring.pdf", page_references_fixture::document());
  struct Case {
    std::vector<uint32_t> pages;
    Summary expected;
    std::vector<std::string> gone;  // texts of what served only the pages left out
  };
  // The input's own summary is the baseline for keeping every page.
  const Summary whole = OutputReader(input).summary();
  Summary reordered = whole;
  // Keeping all four pages only reorders them. Links and fields are listed by page or by widget
  // order, and page 4 carries no link, so these still read as in the input.
  reordered.pages = {"Page 4", "Page 1", "Page 2", "Page 3"};
  reordered.links = {"Page 1: Page 3", "Page 1: Page 2", "Page 2: Page 4"};
  reordered.fields = {"both: Page 2 Page 4", "three: Page 3"};
  // Links to pruned pages stay on their own page but lose their target, reading "none". The parent
  // tree keeps only the keys of kept pages and widgets, and an open action to a pruned page is
  // removed.
  const std::vector<Case> cases = {
      {{2, 1},
       {{"Page 2", "Page 1"},
        {"Chapter one>Page 1", "Chapter three (closed)", ". Section on page two>Page 2",
         "Website>nothing"},
        {"/p1>Page 1", "/p2>Page 2", "s1>Page 1", "s2>Page 2"},
        {"Page 2: none", "Page 1: none", "Page 1: Page 2"},
        {"both: Page 2"},
        {"e1>Page 1", "e2>Page 2"},
        "0 1",
        "none"},
       {"Page 3", "Page 4", "page three", "page four", "(three)", "(e3)", "(e4)", "/p3", "(s4)"}},
      // A chapter whose own page is gone stays for its section, without a destination; one
      // whose section is gone keeps its own.
      {{3},
       {{"Page 3"},
        {"Chapter one", ". Section on page three>Page 3", "Chapter three>Page 3",
         "Website>nothing"},
        {"/p3>Page 3", "s3>Page 3"},
        {},
        {"three: Page 3"},
        {"e3>Page 3"},
        "2 4",
        "none"},
       {"Page 1", "Page 2", "Page 4", "page two", "page four", "(both)", "(e1)", "(s1)", "/p4"}},
      {{4},
       {{"Page 4"},
        {"Chapter on page four>Page 4", "Website>nothing"},
        {"/p4>Page 4", "s4>Page 4"},
        {},
        {"both: Page 4"},
        {"e4>Page 4"},
        "3",
        "Page 4"},
       {"Page 1", "Chapter one", "Chapter three", "(three)", "(e1)", "(e3)"}},
      // Keeping every page changes nothing that refers to them.
      {{4, 1, 2, 3}, reordered, {}},
  };
  // The baseline has four top-level items and two sections, so the input must be read as built
  // before the cases mean anything.
  ASSERT_EQ(whole.outline.size(), 6u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pages));
    // Each case overwrites the same output.
    const fs::path output = folder / "out.pdf";
    auto selected =
        pdf_tools::select_pages_with_rotations(input, output, c.pages, {}, std::nullopt);
    ASSERT_TRUE(selected.has_value()) << selected.error().text();
    OutputReader read(output);
    EXPECT_EQ(read.summary(), c.expected);
    // There is one Page object per kept page, so pruned pages are not written at all, even
    // unreachable.
    EXPECT_EQ(read.page_objects(), static_cast<int>(c.pages.size()));
    const std::string everything = read.everything();
    // Texts are searched in unparsed form, so a string title appears in parentheses, as in
    // "(three)".
    for (const std::string& text : c.gone) {
      EXPECT_EQ(everything.find(text), std::string::npos) << text;
    }
    // The root Count must equal the items shown, and shown_items checks each item's Count along
    // the way.
    EXPECT_EQ(shown_items(read.pdf().getRoot().getKey("/Outlines")),
              read.pdf().getRoot().getKey("/Outlines").getKey("/Count").getIntValue());
    EXPECT_TRUE(fixtures::qpdf_check(output));
  }
}

// Trees that loop back on themselves (an outline's "Next" and "First", a name tree's and a
// field's "Kids", a structure element among its own kids) are each read once, and the page left
// out is still not written.
TEST(PagePruningTest, LoopingTreesAreReadOnce) {
  fixtures::TempFolder folder;
  const fs::path input = fixtures::spit(
      folder / "loops.pdf",
      fixtures::handmade_pdf(
          {
              "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Names << /Dests 8 0 R >> "
              "/StructTreeRoot 9 0 R /AcroForm << /Fields [11 0 R] >> >>",
              "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
              "<< /Type /Page /Parent 2 0 R >>",
              "<< /Type /Page /Parent 2 0 R /Annots [12 0 R] >>",
              "<< /First 6 0 R /Last 7 0 R /Count 2 >>",
              "<< /Title (one) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
              "<< /Title (two) /Parent 5 0 R /Prev 6 0 R /Next 6 0 R /First 7 0 R "
              "/Dest [4 0 R /Fit] >>",
              "<< /Kids [8 0 R] /Names [(a) [4 0 R /Fit]] >>",
              "<< /Type /StructTreeRoot /K 10 0 R >>",
              "<< /S /P /P 9 0 R /Pg 4 0 R /K [0 10 0 R] >>",
              "<< /T (f) /Kids [11 0 R 12 0 R] >>",
              "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /Parent 11 0 R /P 4 0 R >>",
          },
          "/Root 1 0 R"));
  // Keeping either page must finish despite the loops and leave exactly one Page object. Most of
  // the looping references lead to page 2.
  for (uint32_t page : {1u, 2u}) {
    const fs::path output = folder / "out.pdf";
    auto selected = pdf_tools::select_pages_with_rotations(input, output, {page}, {}, std::nullopt);
    ASSERT_TRUE(selected.has_value()) << selected.error().text();
    EXPECT_EQ(OutputReader(output).page_objects(), 1) << page;
  }
}

}  // namespace
}  // namespace tarnwick
