// Opening PDFs: failure texts, damage, encryption and the "Encrypt" normalisation.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>

#include "detail/document.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_compress.h"
#include "engine/pdf_document.h"
#include "engine/pdf_tools.h"
#include "page_tree_fixtures.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using fixtures::Encryption;

// Counts pages through qpdf's own page helper on the loaded document rather than through the
// engine's pages_in_order, so a check made with it is independent of the engine's page-tree walk.
size_t page_count(const engine::detail::Document& document) {
  return QPDFPageDocumentHelper(*document.pdf).getAllPages().size();
}

// Each test gets a fresh temporary folder, and every file a case writes lives under it.
class DocumentTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  // Writes a generated document of `pages` pages (two by default) under `name` in the test's
  // folder and returns its path.
  std::filesystem::path valid_pdf(const std::string& name, int pages = 2) {
    return fixtures::write(*fixtures::document(pages), folder / name);
  }
};

TEST_F(DocumentTest, UnreadableInputsGiveTheReadersTexts) {
  const auto valid = fixtures::slurp(valid_pdf("valid.pdf"));
  std::filesystem::create_directory(folder / "folder.pdf");
  // An absent `bytes` means no file is written, so the loader meets either a path that does not
  // exist or, for folder.pdf, the directory made just above.
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: do not create the file
    const char* error;
    // Zero for the parse failures, which carry no system error number; the two I/O cases expect
    // the exact errno of the failed open.
    int os_error;  // kept for the batch's classes of failures
  } cases[] = {
      {"missing.pdf", std::nullopt, "invalid_pdf|IO error: No such file or directory (os error 2)",
       ENOENT},
      {"folder.pdf", std::nullopt, "invalid_pdf|IO error: Is a directory (os error 21)", EISDIR},
      {"empty.pdf", "", "invalid_pdf|couldn't parse input: invalid file header", 0},
      {"noise.pdf", std::string(4096, '\x9c'),
       "invalid_pdf|couldn't parse input: invalid file header", 0},
      {"text.pdf", "%PD-1.4 almost a header",
       "invalid_pdf|couldn't parse input: invalid file header", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only cases with bytes write a file; missing.pdf stays absent and folder.pdf is already a
    // directory.
    if (c.bytes) fixtures::spit(folder / c.name, *c.bytes);
    auto loaded = engine::detail::load_document(folder / c.name);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), c.error);
    EXPECT_EQ(loaded.error().os_error(), c.os_error);
  }
}

// A FIFO without a writer would block the open for ever and /dev/zero never ends; both are
// refused before a byte is read, by the loader and by every tool on top of it.
TEST_F(DocumentTest, InputsThatAreNotRegularFilesAreRefused) {
  const auto fifo = folder / "pipe.pdf";
  // Creates a named pipe with owner read and write; no writer ever opens it, so a reader that
  // opened it would wait indefinitely.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(engine::detail::load_document(path).error().text(),
              "invalid_pdf|IO error: Not a regular file");
    // analyze goes through the same refusal with the same text, so the check sits below the tools
    // and not in the test's call alone.
    EXPECT_EQ(pdf_tools::analyze(path, std::nullopt).error().text(),
              "invalid_pdf|IO error: Not a regular file");
  }
}

// Flate-compresses `head` followed by `spaces` space bytes into a string through qpdf's pipeline;
// the padding is fed in 1 MiB chunks so even 64 MiB of it never needs a buffer that large.
std::string deflated(const std::string& head, size_t spaces) {
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(head.data()), head.size());
  const std::string chunk(1 << 20, ' ');
  // Subtracting min(left, chunk size) lands exactly on zero, so the loop cannot wrap; for 2.5 MiB
  // it writes 1 MiB, 1 MiB and then 0.5 MiB, and a padding of zero writes nothing.
  for (size_t left = spaces; left > 0; left -= std::min(left, chunk.size())) {
    deflate.write(reinterpret_cast<const unsigned char*>(chunk.data()),
                  std::min(left, chunk.size()));
  }
  // Flushes the final deflate block into the sink; until then `packed` does not hold a complete
  // stream.
  deflate.finish();
  return packed;
}

// A one-page document whose catalog refers to object 5, kept in object stream 4 and followed
// there by `padding` bytes of white space; object 6 is the cross-reference stream.
std::string object_stream_document(size_t padding) {
  // The object stream's header pairs object 5 with offset 0; its length becomes /First, so "5 0 "
  // gives /First 4 and the dictionary starts right after it.
  const std::string head = "5 0 ";
  // The padding follows the dictionary inside the compressed data, so the stream decodes to
  // roughly `padding` bytes while its file size stays small.
  const std::string data = deflated(head + "<< /Found true >>", padding);
  std::string out = "%PDF-1.5\n";
  // Byte positions of each object's "N 0 obj" line, used for the cross-reference rows; the fifth
  // entry, pushed after the loop, is where object 6 begins.
  std::vector<size_t> offsets;
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /ObjStm /N 1 /First " + std::to_string(head.size()) +
          " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
          "\nendstream",
  };
  // Objects are numbered i + 1, so the catalog is 1, the page tree 2, the page 3 and the object
  // stream 4.
  for (size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  offsets.push_back(out.size());
  std::string entries;
  // Appends one 6-byte row matching /W [1 4 1]: the type byte, `field` as four big-endian bytes,
  // then the index byte; a field of 0x1234 becomes 00 00 12 34.
  const auto entry = [&](char type, size_t field, char index) {
    entries += type;
    for (int shift = 24; shift >= 0; shift -= 8) entries += static_cast<char>(field >> shift);
    entries += index;
  };
  // Row for object 0, type 0: the head of the free list.
  entry(0, 0, 0);
  // Objects 1 to 4 are type 1 rows, each holding that object's byte offset.
  for (size_t i = 0; i < 4; ++i) entry(1, offsets[i], 0);
  // Object 5 is a type 2 row: stored in object stream 4 at index 0, the slot the stream's header
  // gives it.
  entry(2, 4, 0);
  // Object 6, the cross-reference stream itself, is listed at the offset where it is about to be
  // written.
  entry(1, offsets[4], 0);
  // /Size 7 covers objects 0 to 6, so `entries` is 7 rows of 6 bytes, 42 bytes in all.
  out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 1] /Root 1 0 R /Length " +
         std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
  // startxref names the cross-reference stream's own offset, the same value as its row.
  return out + "startxref\n" + std::to_string(offsets[4]) + "\n%%EOF\n";
}

// qpdf decodes an object stream whole and parses every object in it when one is first used,
// so a few megabytes of one could take gigabytes and minutes. Together they are limited.
TEST_F(DocumentTest, ObjectStreamsThatDecodeBeyondTheLimitAreRefused) {
  // 1 MiB of padding stays under the limit and loads; 64 MiB of padding plus the dictionary
  // decodes past 64 MiB and is refused.
  const struct {
    size_t padding;
    bool loads;
  } cases[] = {{1 << 20, true}, {64 << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padding);
    const auto path = fixtures::spit(folder / "packed.pdf", object_stream_document(c.padding));
    auto loaded = engine::detail::load_document(path);
    if (c.loads) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
      EXPECT_EQ(page_count(*loaded), 1u);
      // The catalog's /Extra resolves to object 5, so this passes only if the object stream was
      // actually decoded and parsed.
      EXPECT_TRUE(loaded->pdf->getRoot().getKey("/Extra").getKey("/Found").isBool());
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().text(), "invalid_pdf|object streams decode to more than 64 MiB");
    }
  }
}

// What the reader throws becomes an error of its kind where it is caught: a failed system call
// keeps its number and a failed allocation is out of memory, for the batch's classes.
TEST(ReaderBoundary, ThrownFailuresKeepTheirKind) {
  // Built once and captured by reference, so the expected Error can use its what() text.
  const QPDFSystemError system_error("open out.pdf", ENOSPC);
  const struct {
    const char* name;
    std::function<void()> work;
    // Compared whole: text, code and OS error. A plain system error keeps its message and errno
    // with no code, a qpdf system exception gains the "IO error: " prefix, and a damaged-PDF
    // exception is given the parse text, not the thrown message.
    Error expected;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, Error::out_of_memory()},
      {"system error", [&] { throw system_error; },
       Error(ErrorCode::none, system_error.what(), ENOSPC)},
      {"qpdf system", [] { throw QPDFExc(qpdf_e_system, "in", "", 0, "read failed"); },
       Error("IO error: read failed")},
      {"damaged", [] { throw QPDFExc(qpdf_e_damaged_pdf, "in", "", 0, "unexpected EOF"); },
       Error("couldn't parse input: unexpected end of input")},
      {"other", [] { throw std::runtime_error("odd"); }, Error("odd")},
      {"not an exception", [] { throw 5; }, Error("unknown failure")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // guarded runs the callable and turns anything it throws, even a non-exception such as the int
    // 5, into a failed Status.
    const Status done = engine::detail::guarded(c.work);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), c.expected) << done.error().text();
  }
  // Out of memory has its own text and carries ENOMEM as its OS error.
  EXPECT_EQ(Error::out_of_memory().text(), "memory allocation failed");
  EXPECT_EQ(Error::out_of_memory().os_error(), ENOMEM);
}

TEST(DecodedStreamData, StopsAtTheLimit) {
  auto pdf = fixtures::document(1);
  QPDFObjectHandle stream = pdf->newStream();
  // 1000 'x' bytes with no padding, so the decoded size is exactly 1000.
  const std::string packed = deflated(std::string(1000, 'x'), 0);
  stream.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
  // The limit is inclusive: 1000 decoded bytes pass a limit of 1000 and fail one of 999, giving
  // nullopt rather than a cut-off string.
  EXPECT_EQ(engine::detail::decoded_stream_data(stream, qpdf_dl_generalized, 1000),
            std::string(1000, 'x'));
  EXPECT_EQ(engine::detail::decoded_stream_data(stream, qpdf_dl_generalized, 999), std::nullopt);
  // A filter that is not decoded at the level asked for gives nothing either.
  stream.replaceStreamData("data", QPDFObjectHandle::newName("/JBIG2Decode"),
                           QPDFObjectHandle::newNull());
  // No limit is passed here, so the nullopt comes only from the filter not being decoded at the
  // generalized level.
  EXPECT_EQ(engine::detail::decoded_stream_data(stream, qpdf_dl_generalized), std::nullopt);
}

TEST_F(DocumentTest, DamagedFilesFailAtLoadOrAreRepaired) {
  const std::string valid = fixtures::slurp(valid_pdf("valid.pdf", 3));
  // rfind finds the last "xref"; skipping its five bytes and overwriting 20 with 20 bytes of
  // garbage breaks the table while every offset after it stays where it was.
  const size_t xref = valid.rfind("xref");
  std::string broken_xref = valid;
  broken_xref.replace(xref + 5, 20, "garbage garbage garb");
  std::string huge_count = fixtures::handmade_pdf(fixtures::one_page_objects(), "/Root 1 0 R");
  // "/Size 4" is 7 bytes and "xref\n0 4" is 8, so each replace swaps exactly that text for a claim
  // of about two billion objects or a subsection of 999,999,999 entries.
  huge_count.replace(huge_count.find("/Size 4"), 7, "/Size 2147483647");
  huge_count.replace(huge_count.find("xref\n0 4"), 8, "xref\n0 999999999");
  const std::pair<const char*, std::string> cases[] = {
      {"truncated.pdf", valid.substr(0, valid.size() / 2)},
      {"tail.pdf", valid.substr(0, valid.size() - 40)},
      {"broken-xref.pdf", broken_xref},
      {"huge-count.pdf", huge_count},
      {"header-only.pdf", "%PDF-1.7\n"},
      {"no-objects.pdf", "%PDF-1.4\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const auto path = fixtures::spit(folder / name, bytes);
    auto loaded = engine::detail::load_document(path);
    // Either outcome is accepted for these inputs; a failure must be an invalid_pdf error, and a
    // success must hold up in the later tools.
    if (!loaded) {
      EXPECT_TRUE(loaded.error().text().starts_with("invalid_pdf|")) << loaded.error().text();
      continue;
    }
    // A repaired document must be usable everywhere later on, never throw.
    EXPECT_FALSE(loaded->encrypted);
    // analyze re-reads the file from its path, so the repair has to succeed again there and not
    // just in this load.
    auto analysis = pdf_tools::analyze(path, std::nullopt);
    EXPECT_TRUE(analysis.has_value()) << analysis.error().text();
    EXPECT_EQ(fixtures::slurp(path), bytes) << "the input must never be written";
  }
}

// A trailer without "Size" makes the reader rebuild the cross-reference table, and the
// document it reads is whole: every writer saves it with a trailer that a strict reader
// accepts, and a compression whose result is not smaller keeps the input as it was read.
TEST_F(DocumentTest, AFileReadThroughARebuiltCrossReferenceTableIsWritten) {
  // Removes "/Size N " from the trailer, from the key through the space after its number; "/Size 4
  // /Root" becomes "/Root".
  const auto without_size = [](const std::vector<std::string>& objects) {
    std::string bytes = fixtures::handmade_pdf(objects, "/Root 1 0 R");
    const size_t size = bytes.find("/Size ");
    return bytes.erase(size, bytes.find(' ', size + 6) + 1 - size);
  };
  std::string text;
  // Three hundred identical text lines give a content stream that compression can shrink, unlike
  // the bare page.
  for (int i = 0; i < 300; ++i) text += "BT /F1 12 Tf 72 700 Td (Line of text) Tj ET\n";
  const struct {
    const char* name;
    std::string bytes;
    bool original_kept;  // by the compression
  } inputs[] = {
      {"bare page", without_size(fixtures::one_page_objects()), true},
      {"page of text",
       without_size(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
            "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"}),
       false},
  };
  const auto output = folder / "out.pdf";
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    // Confirms the erase worked, so each input really makes the reader rebuild the cross-reference
    // table.
    ASSERT_EQ(input.bytes.find("/Size"), std::string::npos);
    const auto path = fixtures::spit(folder / "in.pdf", input.bytes);

    // With default options; used_original reports whether the output is the input copied unchanged
    // because nothing smaller was made.
    auto stats = pdf_compress::compress_pdf_images(path, output, {});
    ASSERT_TRUE(stats.has_value()) << stats.error().text();
    EXPECT_EQ(stats->used_original, input.original_kept);
    if (input.original_kept) {
      EXPECT_EQ(fixtures::slurp(output), input.bytes);
    } else {
      // When the compressed result is written, it must read back as a PDF.
      EXPECT_TRUE(pdf_document::parse_check_file(output));
    }

    // Each writer is run on the same input and output path in turn.
    const struct {
      const char* name;
      std::function<Status()> write;
    } writers[] = {
        {"sanitize", [&] { return pdf_tools::sanitize(path, output, std::nullopt); }},
        {"page numbers", [&] { return pdf_tools::add_page_numbers(path, output, std::nullopt); }},
        {"selection",
         [&] {
           return pdf_tools::select_pages_with_rotations(path, output, {1}, {}, std::nullopt);
         }},
    };
    for (const auto& writer : writers) {
      SCOPED_TRACE(writer.name);
      // Removed first so a file left by the previous writer cannot satisfy the checks.
      std::filesystem::remove(output);
      auto written = writer.write();
      ASSERT_TRUE(written) << written.error().text();
      EXPECT_TRUE(pdf_document::parse_check_file(output));
      // Besides the engine's own check, the output must pass qpdf's stricter check, which covers
      // the rewritten trailer.
      EXPECT_TRUE(fixtures::qpdf_check(output));
    }
    // None of the writers may have touched the input.
    EXPECT_EQ(fixtures::slurp(path), input.bytes);
  }
}

// Collapses a result to its error text, or "succeeded", so failures and successes of different
// result types compare as plain strings.
template <typename T>
std::string error_text(const Result<T>& result) {
  return result ? "succeeded" : result.error().text();
}

// Depth 3 gives "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Three pages, objects 3 to 5, listed by `kids`; page 2 (object 4) is `page_two` as written,
// and `more` are objects 6 on. `catalog_extra` goes into the catalog.
std::string three_pages(const std::string& page_two, const std::vector<std::string>& more = {},
                        const std::string& kids = "3 0 R 4 0 R 5 0 R",
                        const std::string& catalog_extra = "") {
  // The page tree's /Count stays 3 whatever `kids` lists, so a case can name a missing object
  // while the tree still claims three pages.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      page_two,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return fixtures::handmade_pdf(objects, "/Root 1 0 R");
}

// Left open, without ">>", so each case appends its own keys and closes the dictionary itself.
const std::string kPageTwo = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";

// qpdf reads an object it cannot parse as null and only warns. A page read that way, or an
// object a page draws with, is gone from every output, so the document is refused; damage qpdf
// repairs, or a hole that no page reaches, is not.
TEST_F(DocumentTest, ReadingThatLosesAPageOrWhatItDrawsIsRefused) {
  // Each expected text names the page by position and the object that failed, which may be the
  // page itself or its content stream.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } lost[] = {
      {"syntax error in a page", three_pages(kPageTwo + " /Rotate [0 >>"),
       "invalid_pdf|Page 2 could not be read: object 4 0: unexpected dictionary close token"},
      {"arrays nested 1,000 deep in a page",
       three_pages(kPageTwo + " /Deep " + nested_arrays(1000) + " >>"),
       "invalid_pdf|Page 2 could not be read: object 4 0: ignoring excessively deeply nested "
       "data structure"},
      {"syntax error in a page's content",
       three_pages(kPageTwo + " /Contents 6 0 R >>",
                   {"<< /Length 3 /Filter [/FlateDecode >>\nstream\nq Q\nendstream"}),
       "invalid_pdf|Page 2 could not be read: object 6 0: unexpected dictionary close token"},
      {"page the file lacks", three_pages(kPageTwo + " >>", {}, "3 0 R 9 0 R 5 0 R"),
       "invalid_pdf|Page 2 could not be read: object 9 0: not found"},
  };
  for (const auto& c : lost) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::detail::load_document(fixtures::spit(folder / "in.pdf", c.bytes));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), c.error);
  }

  // Counted with the engine's own page walk; the page stored as null is dropped silently, leaving
  // two pages rather than an error.
  const struct {
    const char* name;
    std::string bytes;
    size_t pages;
  } kept[] = {
      {"damage repaired inside a page", three_pages(kPageTwo + " ) >>"), 3},
      {"a lost object no page reaches",
       three_pages(kPageTwo + " >>", {"<< /Deep " + nested_arrays(1000) + " >>"},
                   "3 0 R 4 0 R 5 0 R", "/Extra 6 0 R"),
       3},
      {"a page the file stores as null", three_pages("null"), 2},
  };
  for (const auto& c : kept) {
    SCOPED_TRACE(c.name);
    auto loaded = engine::detail::load_document(fixtures::spit(folder / "in.pdf", c.bytes));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(engine::detail::pages_in_order(*loaded->pdf).size(), c.pages);
  }
}

// A document that reading damaged is refused by every tool that writes a PDF or page files, while
// the tools that only read report what was read: the pages that could be read, and the objects
// that could not as null.
TEST_F(DocumentTest, ReadOnlyToolsReportWhatWasReadOfADamagedDocument) {
  // `pages` is what the read-only tools must report: damage in a link annotation keeps all three
  // pages, while a missing page object leaves two.
  const struct {
    const char* name;
    std::string bytes;
    size_t pages;
    const char* error;
  } cases[] = {
      {"syntax error in a page's link",
       three_pages(kPageTwo + " /Annots [6 0 R] >>",
                   {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0 >>"}),
       3, "invalid_pdf|Page 2 could not be read: object 6 0: unexpected dictionary close token"},
      {"page tree lists an object the file lacks",
       three_pages(kPageTwo + " >>", {}, "3 0 R 9 0 R 5 0 R"), 2,
       "invalid_pdf|Page 2 could not be read: object 9 0: not found"},
  };
  // Used as a file by some writers and as a folder by split and export.
  const auto output = folder / "out";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = fixtures::spit(folder / "in.pdf", c.bytes);

    auto count = pdf_tools::page_count(input, std::nullopt);
    ASSERT_TRUE(count.has_value()) << count.error().text();
    EXPECT_EQ(*count, c.pages);
    auto analysis = pdf_tools::analyze(input, std::nullopt);
    ASSERT_TRUE(analysis.has_value()) << analysis.error().text();
    EXPECT_EQ(analysis->pages, c.pages);
    auto previews = pdf_tools::page_previews(input, std::nullopt, 10);
    ASSERT_TRUE(previews.has_value()) << previews.error().text();
    ASSERT_EQ(previews->size(), c.pages);
    // The last preview carries the last readable page's number and the 612-point width from its
    // MediaBox.
    EXPECT_EQ(previews->back().page, c.pages);
    EXPECT_EQ(previews->back().width, 612u);

    const struct {
      const char* name;
      std::function<std::string()> run;
    } writers[] = {
        {"compress",
         [&] { return error_text(pdf_compress::compress_pdf_images(input, output, {})); }},
        {"sanitize", [&] { return error_text(pdf_tools::sanitize(input, output, std::nullopt)); }},
        {"split",
         [&] {
           return error_text(pdf_tools::split(input, output, {{1}, {2}}, std::nullopt));
         }},
        {"merge",
         [&] {
           // The valid first input does not save the merge; the damaged second one makes it fail
           // with the same text.
           return error_text(pdf_tools::merge({valid_pdf("valid.pdf"), input}, output, {}));
         }},
        {"export",
         [&] { return error_text(pdf_tools::export_scanned_pages(input, output, std::nullopt)); }},
    };
    for (const auto& writer : writers) {
      SCOPED_TRACE(writer.name);
      EXPECT_EQ(writer.run(), c.error);
      // The split and the export may have made their output folder, and nothing in it.
      EXPECT_TRUE(!std::filesystem::exists(output) || std::filesystem::is_empty(output));
      // Clears a file or an empty folder alike before the next writer.
      std::filesystem::remove(output);
    }
    EXPECT_EQ(fixtures::slurp(input), c.bytes);
  }
}

// The same refusal on the way in of every tool that writes, and after a password has opened the
// document.
TEST_F(DocumentTest, ToolsRefuseADocumentThatLostAPage) {
  const std::string error =
      "invalid_pdf|Page 2 could not be read: object 4 0: ignoring excessively deeply nested data "
      "structure";
  // Written encrypted with a placeholder of the nested arrays' length, replaced afterwards: names
  // and arrays are not encrypted, and the offsets stay right.
  const std::string deep = nested_arrays(1000);
  // Page 2 gets a /Deep name exactly as long as the nested arrays (a slash plus 1,999 x's is 2,000
  // bytes), so swapping them later keeps every offset right.
  auto pdf = fixtures::document(3);
  QPDFPageDocumentHelper(*pdf).getAllPages()[1].getObjectHandle().replaceKey(
      "/Deep", QPDFObjectHandle::newName("/" + std::string(deep.size() - 1, 'x')));
  const auto placeholder = "/" + std::string(deep.size() - 1, 'x');
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "encrypted" : "plain");
    fixtures::WriteOptions options;
    // AES-128 with user password "user"; the plain pass writes the same document without
    // encryption.
    if (locked) options = {.encryption = Encryption::aes_128, .user_password = "user"};
    std::string bytes = fixtures::slurp(fixtures::write(*pdf, folder / "written.pdf", options));
    bytes.replace(bytes.find(placeholder), deep.size(), deep);
    const auto input = fixtures::spit(folder / "in.pdf", bytes);
    // Only the encrypted pass supplies a password.
    const pdf_document::Password password = locked ? pdf_document::Password("user") : std::nullopt;
    const auto output = folder / "out.pdf";

    // The refusal comes after decryption, so the right password does not get a damaged document
    // past the loader.
    EXPECT_EQ(engine::detail::load_with_password(input, password).error().text(), error);
    // The tools that only read count what was read.
    EXPECT_EQ(error_text(pdf_tools::page_count(input, password)), "succeeded");
    // value_or(0) turns a failure into a count mismatch instead of an exception.
    EXPECT_EQ(pdf_tools::page_count(input, password).value_or(0), 2u);
    EXPECT_EQ(pdf_tools::analyze(input, password).value_or(pdf_tools::PdfAnalysis{}).pages, 2u);
    EXPECT_EQ(pdf_tools::add_page_numbers(input, output, password).error().text(), error);
    EXPECT_EQ(pdf_tools::sanitize(input, output, password).error().text(), error);
    EXPECT_EQ(
        pdf_compress::compress_pdf_images_with_options(input, output, {}, nullptr, password, false)
            .error()
            .text(),
        error);
    // None of the refusing writers may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// A page below the deepest level the page-tree walk enters is in no output, while the pages
// above it are worked on as if they were the document: it is refused as a page that could not
// be read. A tree walked whole, to its deepest level, reads as it is.
TEST_F(DocumentTest, PagesDeeperThanThePageTreeWalkAreRefused) {
  const auto deep =
      fixtures::spit(folder / "deep.pdf", page_tree_fixtures::shallow_and_deep_page(300));
  const auto output = folder / "out.pdf";
  // The object named is the page below the walk's limit; the pages above it would load on their
  // own.
  const std::string error =
      "invalid_pdf|Page 2 could not be read: object 303 0: page tree nested more than 256 levels "
      "deep";
  const struct {
    const char* name;
    std::function<std::string()> run;
  } uses[] = {
      {"load", [&] { return error_text(engine::detail::load_document(deep)); }},
      {"compress", [&] { return error_text(pdf_compress::compress_pdf_images(deep, output, {})); }},
      {"select",
       [&] {
         return error_text(
             pdf_tools::select_pages_with_rotations(deep, output, {1}, {}, std::nullopt));
       }},
      {"page numbers",
       [&] { return error_text(pdf_tools::add_page_numbers(deep, output, std::nullopt)); }},
  };
  // Each use must fail with the same text and leave no output.
  for (const auto& use : uses) {
    SCOPED_TRACE(use.name);
    EXPECT_EQ(use.run(), error);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  // However deep or shared the nodes above the page, the walk takes each once and keeps its
  // path off the stack.
  const struct {
    int levels;
    int copies;
  } trees[] = {{50'000, 1}, {300, 2}};
  // 50,000 levels checks that the walk does not recurse on the stack, and two copies of 300 levels
  // check that shared nodes are visited once; in both the failing object is levels + 3, e.g.
  // 50,003.
  for (const auto& tree : trees) {
    SCOPED_TRACE(tree.levels);
    auto loaded = engine::detail::load_document(fixtures::spit(
        folder / "tree.pdf", page_tree_fixtures::shallow_and_deep_page(tree.levels, tree.copies)));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), "invalid_pdf|Page 2 could not be read: object " +
                                         std::to_string(tree.levels + 3) +
                                         " 0: page tree nested more than 256 levels deep");
  }

  const struct {
    const char* name;
    std::string bytes;
    size_t pages;
  } whole[] = {
      {"one page at the deepest level walked", page_tree_fixtures::deep_tree(257), 1},
      {"a second page at the deepest level walked", page_tree_fixtures::shallow_and_deep_page(257),
       2},
  };
  // 257 levels is the deepest the walk enters, so these trees read whole and the engine's count
  // and page_count agree.
  for (const auto& c : whole) {
    SCOPED_TRACE(c.name);
    const auto input = fixtures::spit(folder / "whole.pdf", c.bytes);
    auto loaded = engine::detail::load_document(input);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
    EXPECT_EQ(engine::detail::pages_in_order(*loaded->pdf).size(), c.pages);
    auto count = pdf_tools::page_count(input, std::nullopt);
    ASSERT_TRUE(count.has_value()) << count.error().text();
    EXPECT_EQ(*count, c.pages);
  }
  // One level deeper, with no other page, nothing is readable, so the text changes to having no
  // readable pages.
  auto alone = engine::detail::load_document(
      fixtures::spit(folder / "alone.pdf", page_tree_fixtures::deep_tree(258)));
  ASSERT_FALSE(alone.has_value());
  EXPECT_EQ(alone.error().text(), "invalid_pdf|The PDF has no readable pages");
}

TEST_F(DocumentTest, BytesBeforeTheHeaderAreIgnored) {
  // The junk ends in CRLF before "%PDF", and the loader still finds all three pages.
  const auto path =
      fixtures::spit(folder / "prefixed.pdf",
                     "junk from a mail gateway\r\n" + fixtures::slurp(valid_pdf("valid.pdf", 3)));
  auto loaded = engine::detail::load_document(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(page_count(*loaded), 3u);
}

TEST_F(DocumentTest, PasswordsOpenEncryptedDocuments) {
  // Each of the three encryption kinds is tried in turn.
  for (Encryption kind : {Encryption::rc4_40, Encryption::aes_128, Encryption::aes_256}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto path = fixtures::write(*fixtures::document(2), folder / "locked.pdf",
                                      {.encryption = kind, .user_password = "user"});
    // Without a password the loader still succeeds and only flags the document as encrypted.
    auto stored = engine::detail::load_document(path);
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
    EXPECT_TRUE(stored->encrypted);

    // No password and an empty one both count as missing; only a wrong non-empty one gets the
    // wrong_password code.
    const std::pair<pdf_document::Password, const char*> refused[] = {
        {std::nullopt, "encrypted_pdf|Password required"},
        {"", "encrypted_pdf|Password required"},
        {"wrong", "wrong_password|Incorrect PDF password"},
    };
    for (const auto& [password, error] : refused) {
      auto loaded = engine::detail::load_with_password(path, password);
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().text(), error);
    }
    // Both the user and the owner password open it, and the opened document is no longer flagged
    // as encrypted.
    for (const char* password : {"user", "owner"}) {
      auto loaded = engine::detail::load_with_password(path, std::string(password));
      ASSERT_TRUE(loaded.has_value()) << password << ": " << loaded.error().text();
      EXPECT_FALSE(loaded->encrypted);
      EXPECT_EQ(page_count(*loaded), 2u);
    }
  }
}

TEST_F(DocumentTest, EmptyUserPasswordCountsAsUnencrypted) {
  // Encrypted with no user password, so the empty password opens it and the loader reports it as
  // unencrypted.
  const auto path = fixtures::write(*fixtures::document(1), folder / "owner-only.pdf",
                                    {.encryption = Encryption::aes_128});
  auto stored = engine::detail::load_document(path);
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_FALSE(stored->encrypted);
  auto opened = engine::detail::load_with_password(path, std::nullopt);
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  // A page tool writes it out unencrypted.
  ASSERT_TRUE(engine::detail::verified_save(std::move(*opened), folder / "out.pdf").has_value());
  EXPECT_FALSE(fixtures::read(folder / "out.pdf")->isEncrypted());
}

TEST_F(DocumentTest, PasswordForAnUnencryptedDocumentIsIgnored) {
  auto loaded = engine::detail::load_with_password(valid_pdf("plain.pdf"), std::string("anything"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(page_count(*loaded), 2u);
}

TEST_F(DocumentTest, UnusableEncryptEntriesAreRefused) {
  auto objects = fixtures::one_page_objects();
  // Becomes object 4, the integer that the not-a-dictionary trailer points at.
  objects.push_back("42");
  const std::pair<const char*, const char*> cases[] = {
      {"missing-object", "/Root 1 0 R /Encrypt 9 0 R"},
      {"not-a-dictionary", "/Root 1 0 R /Encrypt 4 0 R"},
      {"number", "/Root 1 0 R /Encrypt 7"},
      {"name", "/Root 1 0 R /Encrypt /Standard"},
  };
  // A missing object, a number, a name or a non-dictionary object behind /Encrypt all give the
  // same invalid_pdf text.
  for (const auto& [name, trailer] : cases) {
    SCOPED_TRACE(name);
    const auto path = fixtures::spit(folder / name, fixtures::handmade_pdf(objects, trailer));
    auto loaded = engine::detail::load_document(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), "invalid_pdf|Invalid encryption dictionary");
  }
}

TEST_F(DocumentTest, NullEncryptEntryIsRemoved) {
  const auto path = fixtures::spit(
      folder / "null.pdf",
      fixtures::handmade_pdf(fixtures::one_page_objects(), "/Root 1 0 R /Encrypt null"));
  auto loaded = engine::detail::load_document(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_FALSE(loaded->encrypted);
  // A null /Encrypt is dropped from the trailer, not just ignored.
  EXPECT_FALSE(loaded->pdf->getTrailer().hasKey("/Encrypt"));
}

// An encryption dictionary written inline in the trailer is moved into an object of its own and
// is never opened without a password, even when the user password is empty.
TEST_F(DocumentTest, InlineEncryptDictionaryBecomesAnObject) {
  // RC4-40 with an empty user password, which stored as a reference would load as unencrypted.
  const auto written = fixtures::write(*fixtures::document(1), folder / "ref.pdf",
                                       {.encryption = Encryption::rc4_40});
  std::string bytes = fixtures::slurp(written);
  // Replace the trailer's reference by the dictionary it names.
  const size_t trailer = bytes.rfind("trailer");
  const size_t key = bytes.find("/Encrypt ", trailer);
  const size_t ref_end = bytes.find(" R", key) + 2;
  // "/Encrypt " is 9 bytes long, so the object number runs from key + 9 to the next space.
  const std::string number = bytes.substr(key + 9, bytes.find(' ', key + 9) - key - 9);
  // Searching for a newline before "N 0 obj" matches the object's own header, not a longer number
  // ending in the same digits; the + 1 skips that newline.
  const size_t object = bytes.find("\n" + number + " 0 obj") + 1;
  const size_t open = bytes.find("<<", object);
  const size_t close = bytes.find("endobj", open);
  // Copies from the first "<<" through the last ">>" before endobj, so nested dictionaries come
  // along whole.
  const std::string dictionary = bytes.substr(open, bytes.rfind(">>", close) + 2 - open);
  bytes.replace(key, ref_end - key, "/Encrypt " + dictionary);
  const auto path = fixtures::spit(folder / "inline.pdf", bytes);

  auto loaded = engine::detail::load_document(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_TRUE(loaded->encrypted);
  ASSERT_TRUE(loaded->pdf);
  QPDFObjectHandle entry = loaded->pdf->getTrailer().getKey("/Encrypt");
  EXPECT_TRUE(entry.isIndirect());
  // The new object has generation 0 and the number one past the largest other object number.
  EXPECT_EQ(entry.getObjGen().getGen(), 0);
  int largest_before = 0;
  for (auto& other : loaded->pdf->getAllObjects()) {
    if (other.getObjGen() != entry.getObjGen()) {
      largest_before = std::max(largest_before, other.getObjGen().getObj());
    }
  }
  EXPECT_EQ(entry.getObjGen().getObj(), largest_before + 1);

  // Even with an empty user password, an inline dictionary always requires a password; "owner"
  // opens it and a wrong one is told apart.
  EXPECT_EQ(engine::detail::load_with_password(path, std::nullopt).error().text(),
            "encrypted_pdf|Password required");
  EXPECT_EQ(engine::detail::load_with_password(path, std::string("wrong")).error().text(),
            "wrong_password|Incorrect PDF password");
  EXPECT_TRUE(engine::detail::load_with_password(path, std::string("owner")).has_value());
}

}  // namespace
}  // namespace tarnwick
