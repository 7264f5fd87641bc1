// The privacy analysis and the sanitised copy.
#include <gtest/gtest.h>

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
// a JavaScript action of its own, an inline "JS" inside an annotation's action, a metadata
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

TEST_F(PrivacyTest, CountsTopLevelObjectsOnly) {
  const auto path = fixtures::write(*private_document(), folder / "private.pdf");
  auto analysis = pdf_tools::analyze(path, std::nullopt);
  ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
  EXPECT_EQ(analysis->pages, 4u);
  EXPECT_EQ(analysis->bytes, std::filesystem::file_size(path));
  EXPECT_FALSE(analysis->encrypted);
  EXPECT_EQ(analysis->images, 2u);
  EXPECT_EQ(analysis->annotations, 3u);
  // The names dictionary of its own counts; the catalog's inline one and the typed file
  // specification do not.
  EXPECT_EQ(analysis->attachments, 1u);
  EXPECT_TRUE(analysis->has_javascript);
  EXPECT_EQ(analysis->metadata_fields, 3u);
}

TEST_F(PrivacyTest, InlineJavaScriptAndInlineInfoAreNotCounted) {
  auto pdf = fixtures::document(1);
  QOH page = QPDFPageDocumentHelper(*pdf).getAllPages().front().getObjectHandle();
  page.replaceKey("/Annots", QOH::parse("[<< /Subtype /Link /A << /S /JavaScript /JS (x) >> >>]"));
  pdf->getTrailer().replaceKey("/Info", QOH::parse("<< /Title (Inline) >>"));
  const auto path = fixtures::write(*pdf, folder / "inline.pdf");
  auto analysis = pdf_tools::analyze(path, std::nullopt);
  ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
  EXPECT_FALSE(analysis->has_javascript);
  EXPECT_EQ(analysis->annotations, 1u);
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
  // Inline actions inside annotations are neither counted nor removed.
  EXPECT_NE(fixtures::slurp(output).find("/JS"), std::string::npos);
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
