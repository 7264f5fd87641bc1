// The verified save: reservation, folder creation, the written structure and clean-up.
#include <unistd.h>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "detail/document.h"
#include "engine/pdf_tools.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder. open loads a file with no password and reports any load
// error beside the failed expectation, then moves the loaded document out to the caller.
class VerifiedSaveTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  engine::detail::Document open(const fs::path& path) {
    auto document = engine::detail::load_with_password(path, std::nullopt);
    EXPECT_TRUE(document.has_value()) << document.error().text();
    return std::move(*document);
  }

  // sample always writes to input.pdf, so every call replaces the same input file; that is why
  // input.pdf shows up in the folder listings the tests compare against.
  engine::detail::Document sample(int pages = 2) {
    return open(fixtures::write(*fixtures::document(pages), folder / "input.pdf"));
  }
};

// A crash of an earlier run leaves its temporary behind; it must neither block a later save
// nor be mistaken for that save's own file.
TEST_F(VerifiedSaveTest, LeftoverTemporariesNeitherBlockNorAreTouched) {
  fixtures::spit(folder / "out.pdf.part", "leftover");
  fixtures::spit(folder / "out.pdf.tarnwick-AbC123.part", "leftover of a crash");
  fixtures::spit(folder / "out.pdf", "previous");
  // Both leftovers and an existing output are present before the save, so success shows that
  // neither leftover name collides with the save's own temporary file.
  auto saved = engine::detail::verified_save(sample(), folder / "out.pdf");
  ASSERT_TRUE(saved.has_value()) << saved.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(folder / "out.pdf"));
  EXPECT_EQ(fixtures::slurp(folder / "out.pdf.part"), "leftover");
  EXPECT_EQ(fixtures::slurp(folder / "out.pdf.tarnwick-AbC123.part"), "leftover of a crash");
  // The exact listing shows two things: the save left no temporary of its own behind, and neither
  // leftover was removed.
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"input.pdf", "out.pdf", "out.pdf.part",
                                      "out.pdf.tarnwick-AbC123.part"}));
}

// An output name that is a symbolic link: the link itself is replaced, what it points to is
// never written.
TEST_F(VerifiedSaveTest, NeverWritesThroughALinkAtTheOutput) {
  fixtures::spit(folder / "elsewhere.txt", "keep me");
  fs::create_symlink(folder / "elsewhere.txt", folder / "out.pdf");
  // The link entry itself is replaced. The next two checks confirm this: the output is no longer a
  // link, and the file it pointed to still holds its old text.
  ASSERT_TRUE(engine::detail::verified_save(sample(), folder / "out.pdf").has_value());
  EXPECT_FALSE(fs::is_symlink(folder / "out.pdf"));
  EXPECT_TRUE(fixtures::qpdf_check(folder / "out.pdf"));
  EXPECT_EQ(fixtures::slurp(folder / "elsewhere.txt"), "keep me");
}

TEST_F(VerifiedSaveTest, FolderThatCannotBeCreatedWritesNothing) {
  fixtures::spit(folder / "blocker", "a file where a folder should be");
  // Creating blocker/sub must fail because blocker is a regular file. The error is the system
  // message followed by its number, 20, in the "(os error N)" form.
  auto saved = engine::detail::verified_save(sample(), folder / "blocker" / "sub" / "out.pdf");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "Not a directory (os error 20)");
}

TEST_F(VerifiedSaveTest, CreatesMissingFoldersAndReplacesTheOutputOnlyAtTheEnd) {
  const auto output = folder / "a" / "b" / "out.pdf";
  ASSERT_TRUE(engine::detail::verified_save(sample(3), output).has_value());
  // keep.txt is added after the first save, so the listing below shows that the second save leaves
  // unrelated files alone.
  fixtures::spit(folder / "a" / "b" / "keep.txt", "");
  ASSERT_TRUE(engine::detail::verified_save(sample(1), output).has_value());
  // The second save wrote one page over a three-page file. Reading back one page proves the old
  // output was replaced, not kept.
  EXPECT_EQ(QPDFPageDocumentHelper(*fixtures::read(output)).getAllPages().size(), 1u);
  // Only keep.txt and out.pdf remain, so no temporary file survives a successful replacement.
  EXPECT_EQ(fixtures::file_names(folder / "a" / "b"),
            (std::vector<std::string>{"keep.txt", "out.pdf"}));
  EXPECT_TRUE(fixtures::qpdf_check(output));
}

TEST_F(VerifiedSaveTest, BareFileNameIsWrittenIntoTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  // A bare name has no parent folder, so the save must resolve it against the current folder.
  fs::current_path(folder.path());
  auto saved = engine::detail::verified_save(sample(), "bare.pdf");
  // The current folder is restored before any ASSERT. A failing ASSERT returns early, which would
  // otherwise leave the process inside the temporary folder.
  fs::current_path(previous);
  ASSERT_TRUE(saved.has_value()) << saved.error().text();
  EXPECT_TRUE(fixtures::qpdf_check(folder / "bare.pdf"));
}

TEST_F(VerifiedSaveTest, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty folder sits at the output name, so the final rename cannot replace it.
  fs::create_directory(folder / "taken.pdf");
  fixtures::spit(folder / "taken.pdf" / "inside", "");
  auto saved = engine::detail::verified_save(sample(), folder / "taken.pdf");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "Is a directory (os error 21)");
  // The listing holds only the input and the blocking folder, which shows that the temporary file
  // was removed after the failed rename.
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"input.pdf", "taken.pdf"}));
}

// Unreferenced objects are dropped, objects are numbered from 1, unfiltered streams are
// compressed when that saves 20 bytes or more, and filtered streams stay byte for byte.
TEST_F(VerifiedSaveTest, WritesAPrunedRenumberedCompressedDocument) {
  auto pdf = fixtures::document(1);
  // 4000 identical bytes compress to far less than 4000, so the saving is well above the 20-byte
  // threshold and the stream must come out with FlateDecode.
  const std::string repetitive(4000, 'q');
  QPDFObjectHandle page = QPDFPageDocumentHelper(*pdf).getAllPages().front().getObjectHandle();
  QPDFObjectHandle big = pdf->newStream(repetitive);
  // "q Q" is three bytes, so compression cannot save 20 bytes, and the stream must stay
  // unfiltered.
  QPDFObjectHandle tiny = pdf->newStream(std::string("q Q"));
  // This stream already carries a filter, so its raw bytes must be copied as they are.
  QPDFObjectHandle hex = pdf->newStream(std::string("48656C6C6F>"));
  hex.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/ASCIIHexDecode"));
  page.replaceKey("/Big", big);
  page.replaceKey("/Tiny", tiny);
  page.replaceKey("/Hex", hex);
  // Nothing refers to this object. The input keeps it only because keep_unreferenced is set, and
  // the next assertion proves it is there, so its absence in the output means it was pruned.
  pdf->makeIndirectObject(QPDFObjectHandle::newString("UNREFERENCED-MARKER"));
  const auto input = fixtures::write(*pdf, folder / "in.pdf", {.keep_unreferenced = true});
  ASSERT_NE(fixtures::slurp(input).find("UNREFERENCED-MARKER"), std::string::npos);

  ASSERT_TRUE(engine::detail::verified_save(open(input), folder / "out.pdf").has_value());
  const std::string bytes = fixtures::slurp(folder / "out.pdf");
  EXPECT_EQ(bytes.find("UNREFERENCED-MARKER"), std::string::npos);

  auto out = fixtures::read(folder / "out.pdf");
  std::vector<int> numbers;
  for (auto& object : out->getAllObjects()) numbers.push_back(object.getObjectID());
  std::sort(numbers.begin(), numbers.end());
  // After sorting, the IDs must be exactly 1, 2, … n with no gap. For example, IDs {1, 2, 4} would
  // fail at the third entry.
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i + 1));

  QPDFObjectHandle out_page = QPDFPageDocumentHelper(*out).getAllPages().front().getObjectHandle();
  EXPECT_TRUE(out_page.getKey("/Big").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  // getStreamData decodes the stream, so a size of 4000 shows the compressed content still expands
  // back to the original.
  EXPECT_EQ(out_page.getKey("/Big").getStreamData()->getSize(), repetitive.size());
  EXPECT_FALSE(out_page.getKey("/Tiny").getDict().hasKey("/Filter"));
  // getRawStreamData returns the bytes without decoding them. Equality with the input text
  // therefore proves the hex stream was neither decoded nor filtered again.
  auto hex_raw = out_page.getKey("/Hex").getRawStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hex_raw->getBuffer()), hex_raw->getSize()),
            "48656C6C6F>");
  EXPECT_TRUE(fixtures::qpdf_check(folder / "out.pdf"));
}

TEST_F(VerifiedSaveTest, KeepsTheCrossReferenceFormAsRead) {
  // Each pass writes the input with a classic table or with an xref stream. The outputs get
  // distinct names, while in.pdf is overwritten.
  for (bool xref_stream : {false, true}) {
    SCOPED_TRACE(xref_stream);
    const auto input =
        fixtures::write(*fixtures::document(2), folder / "in.pdf", {.xref_stream = xref_stream});
    const auto output = folder / (xref_stream ? "stream.pdf" : "table.pdf");
    ASSERT_TRUE(engine::detail::verified_save(open(input), output).has_value());
    const std::string bytes = fixtures::slurp(output);
    // "\nxref\n" marks a classic cross-reference table, and "/XRef" marks the type of a
    // cross-reference stream. Exactly one of the two must appear.
    const bool has_table = bytes.find("\nxref\n") != std::string::npos;
    EXPECT_EQ(has_table, !xref_stream);
    EXPECT_EQ(bytes.find("/XRef") != std::string::npos, xref_stream);
  }
}

// The read-back counts the pages of what was written against the pages of what was meant to
// be written; a file that only the password opens is not counted.
TEST_F(VerifiedSaveTest, ReadBackCountsThePages) {
  const auto plain = fixtures::write(*fixtures::document(3), folder / "plain.pdf");
  const auto locked =
      fixtures::write(*fixtures::document(3), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_128, .user_password = "user"});
  // check_written_file takes the expected page count. A match succeeds, and a mismatch reports
  // both the found and the expected numbers.
  EXPECT_TRUE(engine::detail::check_written_file(plain, 3));
  EXPECT_EQ(engine::detail::check_written_file(plain, 4).error().text(),
            "the file read back has 3 pages instead of 4");
  // This file has 3 pages, so expecting 4 would fail for a plain file. It passes here because a
  // file that needs the user password is not counted.
  EXPECT_TRUE(engine::detail::check_written_file(locked, 4));
}

}  // namespace
}  // namespace tarnwick
