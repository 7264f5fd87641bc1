// What a file may make the reader hold: tokens of object syntax wherever the reader would parse
// them, cross-reference streams that inflate past their entries, and a reader that runs out of
// memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFWriter.hh>

#include "detail/document.h"
#include "detail/reader_limits.h"
#include "engine/pdf_tools.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const std::string kTooManyTokens = "invalid_pdf|objects hold more than 2000000 tokens";

std::string deflated(const std::string& text) {
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  deflate.finish();
  return packed;
}

std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// "[1 1 ... 1]" with `count` integers.
std::string integers(size_t count) {
  std::string array = "[";
  array.reserve(2 * count + 2);
  for (size_t i = 0; i < count; ++i) array += "1 ";
  return array + "]";
}

std::string entry(int type, uint32_t field, uint16_t generation) {
  std::string bytes(1, char(type));
  for (int shift = 24; shift >= 0; shift -= 8) bytes += char((field >> shift) & 0xff);
  bytes += char(generation >> 8);
  bytes += char(generation & 0xff);
  return bytes;
}

// A file whose objects 1..n are `plain`, then an object stream (n + 1) holding `packed`
// (numbered on from n + 2), then a cross-reference stream with /W [1 4 2] listing them all.
// `data` makes the stream's data from its true entries; `entries` go into its dictionary
// (its filter among them). The object stream is deflated when `deflate_packed` says so.
std::string xref_stream_pdf(const std::vector<std::string>& plain,
                            const std::vector<std::string>& packed, const std::string& entries,
                            const std::function<std::string(const std::string&)>& data,
                            bool deflate_packed = false) {
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < plain.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + plain[i] + "\nendobj\n";
  }
  const size_t stream_number = plain.size() + 1;
  std::string header;
  std::string bodies;
  for (size_t i = 0; i < packed.size(); ++i) {
    header += std::to_string(stream_number + 1 + i) + " " + std::to_string(bodies.size()) + " ";
    bodies += packed[i] + "\n";
  }
  offsets.push_back(out.size());
  out += std::to_string(stream_number) + " 0 obj\n" +
         stream("/Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
                    std::to_string(header.size()) + (deflate_packed ? " /Filter /FlateDecode" : ""),
                deflate_packed ? deflated(header + bodies) : header + bodies) +
         "\nendobj\n";
  const size_t xref = out.size();
  std::string table = entry(0, 0, 65535);
  for (size_t offset : offsets) table += entry(1, uint32_t(offset), 0);
  for (size_t i = 0; i < packed.size(); ++i)
    table += entry(2, uint32_t(stream_number), uint16_t(i));
  table += entry(1, uint32_t(xref), 0);
  const size_t size = plain.size() + packed.size() + 3;
  out += std::to_string(size - 1) + " 0 obj\n" +
         stream("/Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root 1 0 R " + entries,
                data(table)) +
         "\nendobj\n";
  return out + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A one-page document whose catalog refers to object `extra` as "Extra".
std::vector<std::string> catalog_with_extra(int extra = 4) {
  auto objects = fixtures::one_page_objects();
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra " + std::to_string(extra) + " 0 R >>";
  return objects;
}

// `count` objects whose headers stand inside each other's arrays, `tokens` integers each, all
// closed at the end: each is parsed through to the end of the last, so the reader parses them
// all again for every header before.
std::string nested_objects(size_t count, size_t tokens) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const auto objects = catalog_with_extra();
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::string numbers = integers(tokens);
  for (size_t i = 0; i < count; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(objects.size() + 1 + i) + " 0 obj\n" +
           numbers.substr(0, numbers.size() - 1) + "\n";
  }
  out += std::string(count, ']') + "\nendobj\n";
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\n";
  return out + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The same file with every offset of its table pointing into the middle of its object's header,
// so that the reader finds no object there and rebuilds the table from the headers it finds.
std::string with_wrong_offsets(std::string pdf) {
  const size_t table = pdf.rfind("xref\n");
  for (size_t at = pdf.find(" 00000 n", table); at != std::string::npos;
       at = pdf.find(" 00000 n", at + 1)) {
    const size_t start = at - 10;
    const size_t offset = std::stoul(pdf.substr(start, 10));
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010zu", offset + 2);
    pdf.replace(start, 10, digits);
  }
  return pdf;
}

class ReaderLimitsTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  Result<engine::detail::Document> load(const std::string& bytes) {
    return engine::detail::load_document(fixtures::spit(folder / "in.pdf", bytes));
  }
};

// The reader keeps every token it parses as an object of its own: two million of them, ten
// megabytes of "1 ", took seconds and gigabytes. The tokens are counted where the reader would
// parse them, before it does.
TEST_F(ReaderLimitsTest, ObjectSyntaxBeyondTheBudgetIsRefusedWhereverTheReaderWouldParseIt) {
  const size_t over = 2'100'000;
  std::string missing_references = "[";
  for (size_t i = 0; i < 250'000; ++i) missing_references += std::to_string(100 + i) + " 0 R ";
  missing_references += "]";
  auto with_extra = [](const std::string& extra) {
    auto objects = catalog_with_extra();
    objects.push_back(extra);
    return objects;
  };
  // Its stream inflates a thousandfold: the budget grows by no more than a token per byte of
  // the file for it.
  const std::string inflating = xref_stream_pdf(
      catalog_with_extra(5), {integers(over)}, "", [](const std::string& table) { return table; },
      true);
  const struct {
    const char* name;
    std::string bytes;
    std::string error = kTooManyTokens;
  } cases[] = {
      {"an object", fixtures::handmade_pdf(with_extra(integers(over)), "/Root 1 0 R")},
      {"the trailer", fixtures::handmade_pdf(fixtures::one_page_objects(),
                                             "/Root 1 0 R /Extra " + integers(over))},
      {"a rebuilt table",
       with_wrong_offsets(fixtures::handmade_pdf(with_extra(integers(over)), "/Root 1 0 R"))},
      {"an object stream", inflating,
       "invalid_pdf|objects hold more than " + std::to_string(2'000'000 + inflating.size()) +
           " tokens"},
      // 100 headers of 500 tokens each: 50,000 tokens in the file, 2.5 million parsed.
      {"objects inside each other", nested_objects(100, 500)},
      // A reference to a missing object becomes an object of its own, in the document and in
      // every file saved from it.
      {"references to missing objects",
       fixtures::handmade_pdf(with_extra(missing_references), "/Root 1 0 R")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.bytes);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), c.error);
  }
}

// Tokens are counted once the password has opened a document, and a document beyond the budget
// is refused as that, not as a wrong password.
TEST_F(ReaderLimitsTest, AnEncryptedFileBeyondTheBudgetIsRefusedForThatNotForItsPassword) {
  std::string bytes = fixtures::slurp(
      fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_128, .user_password = "secret"}));
  // An update that adds one object of integers, which encryption leaves as they are.
  const size_t trailer = bytes.rfind("trailer");
  const size_t end = bytes.rfind(">>", bytes.rfind("startxref"));
  std::string dictionary = bytes.substr(trailer + 7, end - trailer - 7);
  const size_t size_at = dictionary.find("/Size ") + 6;
  const int size = std::stoi(dictionary.substr(size_at));
  const size_t previous = std::stoul(bytes.substr(bytes.rfind("startxref") + 9));
  dictionary.replace(size_at, std::to_string(size).size(), std::to_string(size + 1));
  const size_t object = bytes.size();
  bytes += std::to_string(size) + " 0 obj\n" + integers(2'100'000) + "\nendobj\n";
  const size_t table = bytes.size();
  char line[21];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", object);
  bytes += "xref\n" + std::to_string(size) + " 1\n" + line + "trailer" + dictionary + " /Prev " +
           std::to_string(previous) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  const fs::path input = fixtures::spit(folder / "in.pdf", bytes);
  const std::vector<std::pair<pdf_tools::Password, std::string>> cases = {
      {std::nullopt, "encrypted_pdf|Password required"},
      {"guess", "wrong_password|Incorrect PDF password"},
      {"secret", kTooManyTokens},
  };
  for (const auto& [password, error] : cases) {
    auto opened = engine::detail::load_with_password(input, password);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), error);
  }
}

// Stream data is not object syntax: a page drawing three million numbers opens.
TEST_F(ReaderLimitsTest, StreamDataIsNotCounted) {
  std::string content;
  for (int i = 0; i < 1'000'000; ++i) content += "1 1 m ";
  auto objects = fixtures::one_page_objects();
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
  objects.push_back(stream("", content));
  auto loaded = load(fixtures::handmade_pdf(objects, "/Root 1 0 R"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
  EXPECT_EQ(pdf_tools::page_count(folder / "in.pdf", std::nullopt), 1u);
}

// A tagged report as producers of accessible documents write it: `pages` pages, each with
// `paragraphs` paragraphs marked as structure elements, saved with object streams.
std::string tagged_report(int pages, int paragraphs) {
  // 1 catalog, 2 page tree, 3 structure tree root, 4 its document element, 5 font, 6 parent
  // tree, then each page and its content, then the paragraphs' elements.
  const int first_element = 7 + 2 * pages;
  std::string kids, elements, parents;
  std::vector<std::string> pages_and_contents;
  for (int page = 0; page < pages; ++page) {
    const std::string page_ref = std::to_string(7 + 2 * page) + " 0 R";
    kids += page_ref + " ";
    std::string content;
    parents += std::to_string(page) + " [";
    for (int k = 0; k < paragraphs; ++k) {
      const int element = first_element + page * paragraphs + k;
      elements += std::to_string(element) + " 0 R ";
      parents += std::to_string(element) + " 0 R ";
      content += "/P <</MCID " + std::to_string(k) + ">> BDC BT /F1 9 Tf 72 " +
                 std::to_string(760 - 9 * k) + " Td (Paragraph " + std::to_string(k) +
                 ") Tj ET EMC\n";
    }
    parents += "] ";
    pages_and_contents.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                                 std::to_string(8 + 2 * page) +
                                 " 0 R /Resources << /Font << /F1 5 0 R >> >> " +
                                 "/StructParents " + std::to_string(page) + " >>");
    pages_and_contents.push_back(stream("", content));
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
      "<< /Type /StructTreeRoot /K 4 0 R /ParentTree 6 0 R >>",
      "<< /Type /StructElem /S /Document /P 3 0 R /K [" + elements + "] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Nums [" + parents + "] >>",
  };
  objects.insert(objects.end(), pages_and_contents.begin(), pages_and_contents.end());
  for (int page = 0; page < pages; ++page) {
    for (int k = 0; k < paragraphs; ++k) {
      objects.push_back("<< /Type /StructElem /S /P /P 4 0 R /Pg " + std::to_string(7 + 2 * page) +
                        " 0 R /K " + std::to_string(k) + " >>");
    }
  }
  const std::string plain = fixtures::handmade_pdf(objects, "/Root 1 0 R");
  QPDF pdf;
  pdf.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
  std::shared_ptr<Buffer> written(writer.getBufferSharedPointer());
  return std::string(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
}

// The checks the load makes on an input, with `budget`.
void check_input(const std::string& bytes, engine::detail::TokenBudget& budget) {
  engine::detail::check_cross_references(bytes, budget);
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("input", bytes.data(), bytes.size());
  engine::detail::check_objects(pdf, bytes, budget);
}

// Object streams hold syntax that deflates several times over: long manuals and tagged
// reports stored with them hold more tokens than a token per 4 bytes of the file, and were
// refused. The budget grows with what their streams decode to, but no further than a token
// per byte of the file, so that a small stream inflating a thousandfold gains little. Here
// without the floor, which a small fixture would otherwise stay under.
TEST_F(ReaderLimitsTest, ObjectStreamsWidenTheBudgetByWhatTheyDecodeToUpToTheFileSize) {
  const std::string report = tagged_report(40, 80);
  engine::detail::TokenBudget budget(report.size(), 0);
  ASSERT_NO_THROW(check_input(report, budget));
  const uint64_t tokens = budget.limit() - budget.left();
  EXPECT_GT(tokens, report.size() / engine::detail::kBytesPerToken)
      << "more tokens than the file's own size pays for";

  const std::string inflating = xref_stream_pdf(
      catalog_with_extra(5), {integers(tokens)}, "", [](const std::string& table) { return table; },
      true);
  engine::detail::TokenBudget small(inflating.size(), 0);
  try {
    check_input(inflating, small);
    ADD_FAILURE() << "as many tokens from a stream that inflates a thousandfold are refused";
  } catch (const std::length_error& error) {
    EXPECT_EQ(
        std::string(error.what()),
        "objects hold more than " +
            std::to_string(inflating.size() / engine::detail::kBytesPerToken + inflating.size()) +
            " tokens");
  }
}

// The reader decodes a cross-reference stream whole before it looks at its size: a megabyte of
// zlib data took a gigabyte. It may decode only what its entries need.
TEST_F(ReaderLimitsTest, CrossReferenceStreamsDecodeOnlyAsFarAsTheirEntriesNeed) {
  const auto same = [](const std::string& table) { return table; };
  const auto packed = [](const std::string& table) { return deflated(table); };
  const auto padded = [](const std::string& table) {
    return deflated(table + std::string(1 << 20, '\0'));
  };
  // PNG rows of one entry each: a tag byte (no prediction), then the entry.
  const auto rows = [](const std::string& table) {
    std::string data;
    for (size_t at = 0; at < table.size(); at += 7) data += '\0' + table.substr(at, 7);
    return deflated(data);
  };
  const std::string flate = "/Filter /FlateDecode";
  const struct {
    const char* name;
    std::string entries;
    std::function<std::string(const std::string&)> data;
    std::string error;  // empty: the file opens
  } cases[] = {
      {"plain", "", same, ""},
      {"deflated", flate, packed, ""},
      {"predictor rows", flate + " /DecodeParms << /Predictor 12 /Columns 7 >>", rows, ""},
      {"a megabyte more", flate, padded,
       "invalid_pdf|cross-reference stream decodes to more than its entries need"},
      {"rows wider than the entries",
       flate + " /DecodeParms << /Predictor 12 /Columns 1073741824 >>", rows,
       "invalid_pdf|cross-reference stream decodes to more than its entries need"},
      {"a filter named by reference", "/Filter 1 0 R", packed,
       "invalid_pdf|cross-reference stream dictionary holds indirect references"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded =
        load(xref_stream_pdf(catalog_with_extra(5), {"<< /Found true >>"}, c.entries, c.data));
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().text();
      EXPECT_TRUE(loaded->pdf->getRoot().getKey("/Extra").getKey("/Found").isBool());
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().text(), c.error);
    }
  }

  // Entries count like tokens: a stream that claims three million objects is refused before
  // it is decoded.
  std::string claims = xref_stream_pdf(catalog_with_extra(5), {"<< /Found true >>"}, flate, packed);
  const size_t size = claims.rfind("/Size 7");
  claims.replace(size, 7, "/Size 3000000 /Index [0 7 8 2999993]");
  auto loaded = load(claims);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), kTooManyTokens);
}

// A reader that runs out of memory is out of memory, not an invalid PDF: qpdf reports a failed
// allocation as a warning and a null object, or as damage it cannot repair.
TEST_F(ReaderLimitsTest, AnExhaustedReaderIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process instead of failing an allocation";
#else
  // 1.5 million tokens: within the budget, and a few hundred megabytes to parse.
  const fs::path input =
      fixtures::spit(folder / "in.pdf", fixtures::handmade_pdf(
                                            [] {
                                              auto objects = catalog_with_extra();
                                              objects.push_back(integers(1'500'000));
                                              return objects;
                                            }(),
                                            "/Root 1 0 R"));
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    // The address space as it is, and 200 MB more.
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t used = 0;
    while (std::getline(status, line)) {
      if (line.starts_with("VmSize:")) used = std::stoull(line.substr(7)) * 1024;
    }
    const rlimit limit{used + (200ull << 20), used + (200ull << 20)};
    ::setrlimit(RLIMIT_AS, &limit);
    auto loaded = engine::detail::load_document(input);
    const std::string outcome =
        loaded ? "loaded" : loaded.error().text() + " " + std::to_string(loaded.error().os_error());
    (void)!::write(pipe_ends[1], outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, n);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(outcome, "memory allocation failed " + std::to_string(ENOMEM));
#endif
}

}  // namespace
}  // namespace tarnwick
