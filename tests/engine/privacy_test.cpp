// The privacy analysis and the sanitised copy.
#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/pdf_tools.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using fixtures::Encryption;
using QOH = QPDFObjectHandle;

// Three annotated pages (two with ten annotations, one with an empty array), two images, one
// names dictionary of its own with "EmbeddedFiles", one file specification typed "Filespec"
// without the keys that count, a catalog with an inline names dictionary and an "OpenAction",
// a JavaScript action of its own, an inline "JS" inside each annotation's action, a metadata
// stream and an information dictionary with three entries.
std::shared_ptr<QPDF> private_document() {
  auto pdf = fixtures::document(4);
  auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  for (int p = 0; p < 3; ++p) {
    QOH annots = QOH::newArray();
    for (int i = 0; p < 2 && i < 10; ++i) {
      annots.appendItem(
          pdf->makeIndirectObject(QOH::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A "
                                             "<< /S /JavaScript /JS (app.alert(1)) >> >>")));
    }
    pages[static_cast<size_t>(p)].getObjectHandle().replaceKey("/Annots", annots);
  }
  QOH resources = pages[3].getObjectHandle().getKey("/Resources");
  QOH xobjects = QOH::newDictionary();
  for (const char* name : {"/Im1", "/Im2"}) {
    QOH image = pdf->newStream(std::string(12, '\x7f'));
    image.getDict().replaceKey("/Type", QOH::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QOH::newName("/Image"));
    image.getDict().replaceKey("/Width", QOH::newInteger(2));
    image.getDict().replaceKey("/Height", QOH::newInteger(2));
    xobjects.replaceKey(name, image);
  }
  resources.replaceKey("/XObject", xobjects);

  QOH root = pdf->getRoot();
  QOH file = pdf->makeIndirectObject(QOH::parse("<< /Type /Filespec /F (a.txt) >>"));
  QOH names = pdf->makeIndirectObject(QOH::newDictionary());
  names.replaceKey("/EmbeddedFiles", QOH::parse("<< /Names [(a.txt)] >>"));
  names.getKey("/EmbeddedFiles").getKey("/Names").appendItem(file);
  QOH inline_names = QOH::newDictionary();
  inline_names.replaceKey("/EmbeddedFiles", names.getKey("/EmbeddedFiles"));
  root.replaceKey("/Names", inline_names);
  root.replaceKey("/Extra", names);
  QOH action = pdf->makeIndirectObject(QOH::parse("<< /S /JavaScript /JS (this.print()) >>"));
  root.replaceKey("/OpenAction", action);
  QOH metadata = pdf->newStream(std::string("<x:xmpmeta/>"));
  metadata.getDict().replaceKey("/Type", QOH::newName("/Metadata"));
  root.replaceKey("/Metadata", metadata);
  QOH info = pdf->makeIndirectObject(
      QOH::parse("<< /Title (Secret) /Author (Someone) /Producer (Tool) >>"));
  pdf->getTrailer().replaceKey("/Info", info);
  return pdf;
}

class PrivacyTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
};

TEST_F(PrivacyTest, CountsWhatTheObjectsHold) {
  const auto path = fixtures::write(*private_document(), folder / "private.pdf");
  auto analysis = pdf_tools::analyze(path, std::nullopt);
  ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
  EXPECT_EQ(analysis->pages, 4u);
  EXPECT_EQ(analysis->bytes, std::filesystem::file_size(path));
  EXPECT_FALSE(analysis->encrypted);
  EXPECT_EQ(analysis->images, 2u);
  EXPECT_EQ(analysis->annotations, 3u);
  // The names dictionary of its own counts, and the catalog, whose inline names dictionary holds
  // the same tree; the typed file specification without the keys does not.
  EXPECT_EQ(analysis->attachments, 2u);
  EXPECT_TRUE(analysis->has_javascript);
  EXPECT_EQ(analysis->metadata_fields, 3u);
}

TEST_F(PrivacyTest, InlineJavaScriptCountsAndInlineInfoDoesNot) {
  auto pdf = fixtures::document(1);
  QOH page = QPDFPageDocumentHelper(*pdf).getAllPages().front().getObjectHandle();
  page.replaceKey("/Annots", QOH::parse("[<< /Subtype /Link /A << /S /JavaScript /JS (x) >> >>]"));
  pdf->getTrailer().replaceKey("/Info", QOH::parse("<< /Title (Inline) >>"));
  const auto path = fixtures::write(*pdf, folder / "inline.pdf");
  auto analysis = pdf_tools::analyze(path, std::nullopt);
  ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
  EXPECT_TRUE(analysis->has_javascript);
  EXPECT_EQ(analysis->annotations, 1u);
  EXPECT_EQ(analysis->metadata_fields, 0u);
  // qpdf's writer turns the trailer's inline dictionary into an object, so the inline form is
  // only seen in files written by hand; the count of a referenced one is checked above.
}

struct EntryCase {
  const char* name;
  std::string page_entries;  // added to the one page's dictionary
  std::string object;        // object 4, referenced by nothing
  std::string info;          // object 5, the trailer's "Info", when not empty
  size_t annotations = 0, attachments = 0, metadata_fields = 0;
  bool has_javascript = false;
};

// An entry counts by its key: a null value, or a reference to an object that does not exist, is
// an entry all the same (the object model would hide both).
TEST_F(PrivacyTest, EntriesCountWhateverTheirValue) {
  // name, page entries, object 4, information dictionary; annotations, attachments,
  // metadata fields, JavaScript.
  const EntryCase cases[] = {
      {"none of the keys", "/Other null", "<< /Type /Filespec >>", "", 0, 0, 0, false},
      {"Annots null", "/Annots null", "<< >>", "", 1, 0, 0, false},
      {"Annots naming a missing object", "", "<< /Annots 99 0 R >>", "", 1, 0, 0, false},
      {"EmbeddedFiles null", "", "<< /EmbeddedFiles null >>", "", 0, 1, 0, false},
      {"Filespec naming a missing object", "", "<< /Filespec 99 0 R >>", "", 0, 1, 0, false},
      {"JavaScript null", "", "<< /JavaScript null >>", "", 0, 0, 0, true},
      {"JS naming a missing object", "/JS 99 0 R", "<< >>", "", 0, 0, 0, true},
      {"information entries null and missing", "", "<< >>",
       "<< /Title (T) /Author null /Subject 99 0 R >>", 0, 0, 3, false},
      // Entries of dictionaries written inside an object count for the object, once.
      {"JS in an inline action in an array object", "", "[<< /A << /S /JavaScript /JS (x) >> >>]",
       "", 0, 0, 0, true},
      {"JavaScript tree in an inline names dictionary", "",
       "<< /Names << /JavaScript << /Names [] >> >> >>", "", 0, 0, 0, true},
      {"page action written inline", "/AA << /O << /S /JavaScript /JS null >> >>", "<< >>", "", 0,
       0, 0, true},
      {"EmbeddedFiles and Filespec inline, twice in one object", "",
       "<< /Names << /EmbeddedFiles null >> /K [<< /Filespec null >> << /EmbeddedFiles 9 0 R >>] "
       ">>",
       "", 0, 1, 0, false},
      {"Annots inline is no page with annotations", "", "<< /X << /Annots [] >> >>", "", 0, 0, 0,
       false},
      {"names inline in a stream's dictionary", "",
       "<< /Length 0 /X [<< /JS (x) /Filespec (f) >>] >>\nstream\n\nendstream", "", 0, 1, 0, true},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = fixtures::one_page_objects();
    objects[2].insert(objects[2].size() - 2, c.page_entries + " ");
    objects.push_back(c.object);
    std::string trailer = "/Root 1 0 R";
    if (!c.info.empty()) {
      objects.push_back(c.info);
      trailer += " /Info 5 0 R";
    }
    const auto path =
        fixtures::spit(folder / "entries.pdf", fixtures::handmade_pdf(objects, trailer));
    auto analysis = pdf_tools::analyze(path, std::nullopt);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
    EXPECT_EQ(analysis->pages, 1u);
    EXPECT_EQ(analysis->annotations, c.annotations);
    EXPECT_EQ(analysis->attachments, c.attachments);
    EXPECT_EQ(analysis->has_javascript, c.has_javascript);
    EXPECT_EQ(analysis->metadata_fields, c.metadata_fields);
  }
}

TEST_F(PrivacyTest, EncryptionNeedsThePasswordAndIsReported) {
  const auto locked = fixtures::write(*fixtures::document(2), folder / "locked.pdf",
                                      {.encryption = Encryption::aes_128, .user_password = "u"});
  EXPECT_EQ(pdf_tools::analyze(locked, std::nullopt).error().text(),
            "encrypted_pdf|Password required");
  EXPECT_EQ(pdf_tools::analyze(locked, std::string("x")).error().text(),
            "wrong_password|Incorrect PDF password");
  auto opened = pdf_tools::analyze(locked, std::string("u"));
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  EXPECT_TRUE(opened->encrypted);
  EXPECT_EQ(opened->pages, 2u);

  const auto owner_only = fixtures::write(*fixtures::document(2), folder / "owner.pdf",
                                          {.encryption = Encryption::aes_256});
  auto free = pdf_tools::analyze(owner_only, std::nullopt);
  ASSERT_TRUE(free.has_value()) << free.error().text();
  EXPECT_FALSE(free->encrypted);
}

TEST_F(PrivacyTest, SanitizeRemovesThePrivateEntriesEverywhere) {
  const auto input = fixtures::write(*private_document(), folder / "private.pdf",
                                     {.encryption = Encryption::aes_128, .user_password = "u"});
  const std::string before = fixtures::slurp(input);
  const auto output = folder / "out" / "private-private.pdf";
  auto done = pdf_tools::sanitize(input, output, std::string("u"));
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(fixtures::slurp(input), before);
  EXPECT_TRUE(fixtures::qpdf_check(output));

  auto out = fixtures::read(output);
  EXPECT_FALSE(out->isEncrypted());
  EXPECT_FALSE(out->getTrailer().hasKey("/Info"));
  for (QOH object : out->getAllObjects()) {
    QOH dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary()) continue;
    for (const char* key : {"/Metadata", "/PieceInfo", "/JavaScript", "/JS", "/OpenAction", "/AA",
                            "/EmbeddedFiles"}) {
      EXPECT_FALSE(dict.hasKey(key)) << key;
    }
  }
  auto analysis = pdf_tools::analyze(output, std::nullopt);
  ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
  EXPECT_EQ(analysis->metadata_fields, 0u);
  EXPECT_EQ(analysis->attachments, 0u);
  EXPECT_FALSE(analysis->has_javascript);
  EXPECT_EQ(analysis->pages, 4u);
  // The inline actions inside the annotations went with the rest.
  EXPECT_EQ(fixtures::slurp(output).find("/JS"), std::string::npos);
}

std::string deflated(const std::string& data) {
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
  flate.writeString(data);
  flate.finish();
  return packed;
}

// Everything a file says: its bytes, and every object of it as text, each stream decoded, so
// that nothing hides behind compression or inside an object stream.
std::string everything_in(const std::filesystem::path& path) {
  std::string text = fixtures::slurp(path);
  auto pdf = fixtures::read(path);
  for (QOH object : pdf->getAllObjects()) {
    if (object.isStream()) {
      text += object.getDict().unparse();
      const auto data = object.getStreamData(qpdf_dl_all);
      text.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } else {
      text += object.unparse();
    }
  }
  return text;
}

// Scripts, actions and an attachment written inline, where producers put them: the catalog's
// names dictionary with a JavaScript tree and an embedded file (its bytes compressed), the
// catalog's open and close actions, a page's additional actions and page-piece data, a link
// annotation written inside the page's array with its action inline, and an annotation of its
// own whose inline action chains a second script and whose script is a compressed stream.
std::shared_ptr<QPDF> inline_secrets_document() {
  auto pdf = fixtures::document(2);
  QOH attachment = pdf->newStream(deflated("ATTACHED-FILE-BYTES"));
  attachment.getDict().replaceKey("/Filter", QOH::newName("/FlateDecode"));
  attachment.getDict().replaceKey("/Type", QOH::newName("/EmbeddedFile"));
  QOH script = pdf->newStream(deflated("app.alert('STREAMED-SCRIPT')"));
  script.getDict().replaceKey("/Filter", QOH::newName("/FlateDecode"));

  QOH root = pdf->getRoot();
  QOH file = QOH::parse("<< /Type /Filespec /F (ATTACHMENT-NAME.txt) /EF << >> >>");
  file.getKey("/EF").replaceKey("/F", attachment);
  QOH names = QOH::parse(
      "<< /JavaScript << /Names [(doc) << /S /JavaScript /JS (app.alert('NAMES-SCRIPT')) >>] >> "
      "/EmbeddedFiles << /Names [(a.txt)] >> >>");
  names.getKey("/EmbeddedFiles").getKey("/Names").appendItem(file);
  root.replaceKey("/Names", names);
  root.replaceKey("/OpenAction", QOH::parse("<< /S /JavaScript /JS (OPEN-SCRIPT) >>"));
  root.replaceKey("/AA", QOH::parse("<< /WC << /S /JavaScript /JS (CLOSE-SCRIPT) >> >>"));

  auto pages = QPDFPageDocumentHelper(*pdf).getAllPages();
  QOH first = pages[0].getObjectHandle();
  first.replaceKey("/AA", QOH::parse("<< /O << /S /JavaScript /JS (PAGE-SCRIPT) >> >>"));
  first.replaceKey("/PieceInfo", QOH::parse("<< /App << /Private (PIECE-DATA) >> >>"));
  first.replaceKey("/Annots",
                   QOH::parse("[<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S "
                              "/JavaScript /JS (LINK-SCRIPT) >> >>]"));
  QOH annotation = pdf->makeIndirectObject(
      QOH::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI "
                 "(https://example.org/) /Next [<< /S /JavaScript /JS (NEXT-SCRIPT) >>] >> >>"));
  annotation.getKey("/A").getKey("/Next").appendItem(QOH::parse("<< /S /JavaScript >>"));
  annotation.getKey("/A").getKey("/Next").getArrayItem(1).replaceKey("/JS", script);
  pages[1].getObjectHandle().replaceKey("/Annots", QOH::newArray({annotation}));
  return pdf;
}

const char* const kInlineSecrets[] = {
    "NAMES-SCRIPT", "ATTACHED-FILE-BYTES", "ATTACHMENT-NAME", "OPEN-SCRIPT", "CLOSE-SCRIPT",
    "PAGE-SCRIPT",  "PIECE-DATA",          "LINK-SCRIPT",     "NEXT-SCRIPT", "STREAMED-SCRIPT",
};

TEST_F(PrivacyTest, SanitizeRemovesWhatIsWrittenInsideObjects) {
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "object streams" : "plain objects");
    const auto input =
        fixtures::write(*inline_secrets_document(), folder / "inline.pdf", {.xref_stream = packed});
    const std::string before = everything_in(input);
    for (const char* secret : kInlineSecrets) ASSERT_NE(before.find(secret), std::string::npos);
    auto analysis = pdf_tools::analyze(input, std::nullopt);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
    EXPECT_TRUE(analysis->has_javascript);
    EXPECT_EQ(analysis->attachments, 1u);  // the catalog, once for its tree and the file in it
    EXPECT_EQ(analysis->annotations, 2u);

    const auto output = folder / "inline-private.pdf";
    auto done = pdf_tools::sanitize(input, output, std::nullopt);
    ASSERT_TRUE(done.has_value()) << done.error().text();
    const std::string after = everything_in(output);
    for (const char* secret : kInlineSecrets) {
      EXPECT_EQ(after.find(secret), std::string::npos) << secret;
    }
    // What is not private stays: both pages, their links and the address one of them opens.
    EXPECT_NE(after.find("https://example.org/"), std::string::npos);
    auto clean = pdf_tools::analyze(output, std::nullopt);
    ASSERT_TRUE(clean.has_value()) << clean.error().text();
    EXPECT_FALSE(clean->has_javascript);
    EXPECT_EQ(clean->attachments, 0u);
    EXPECT_EQ(clean->annotations, 2u);
    EXPECT_EQ(clean->pages, 2u);
  }
}

std::string nested_arrays(size_t depth, const std::string& inside) {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// Nesting as deep as the reader holds is walked whole; deeper nesting the reader reads as null,
// and neither costs more than its size.
TEST_F(PrivacyTest, DeepNestingIsWalkedWithinWhatTheReaderHolds) {
  for (const size_t depth : {size_t{1}, size_t{490}, size_t{100'000}}) {
    SCOPED_TRACE(depth);
    std::vector<std::string> objects = fixtures::one_page_objects();
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Deep 4 0 R >>";
    objects.push_back("<< /Deep " + nested_arrays(depth, "<< /S /JavaScript /JS (DEEP-SCRIPT) >>") +
                      " >>");
    const auto input =
        fixtures::spit(folder / "deep.pdf", fixtures::handmade_pdf(objects, "/Root 1 0 R"));
    const bool held = depth < 500;
    auto analysis = pdf_tools::analyze(input, std::nullopt);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
    EXPECT_EQ(analysis->has_javascript, held);
    const auto output = folder / "deep-private.pdf";
    auto done = pdf_tools::sanitize(input, output, std::nullopt);
    ASSERT_TRUE(done.has_value()) << done.error().text();
    EXPECT_EQ(everything_in(output).find("DEEP-SCRIPT"), std::string::npos);
  }
}

TEST_F(PrivacyTest, SanitizeFailuresLeaveNoOutput) {
  const auto locked = fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                                      {.encryption = Encryption::rc4_40, .user_password = "u"});
  EXPECT_EQ(pdf_tools::sanitize(locked, folder / "out.pdf", std::nullopt).error().text(),
            "encrypted_pdf|Password required");
  EXPECT_FALSE(std::filesystem::exists(folder / "out.pdf"));
}

}  // namespace
}  // namespace tarnwick
