// The strict read-back check: split over several readers it reports exactly what one reader
// resolving everything reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "detail/strict_parse.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using Bytes = std::shared_ptr<const std::string>;

// A share size no object count reaches, so every object falls into a single share read by one
// reader.
constexpr size_t kOneReader = std::numeric_limits<size_t>::max();
// One object per share asks for as many shares as there may be threads.
constexpr size_t kMostShares = 1;

// Both checks of a case take this one buffer, so they read the same bytes.
Bytes shared(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

// Objects 1-3 are a one-page document, 4..count plain dictionaries, except those in `damaged`,
// whose bodies are given.
std::string numbered_objects(int count, const std::map<int, std::string>& damaged = {}) {
  std::vector<std::string> objects = fixtures::one_page_objects();
  // Numbers go on from 4 because the one-page document fills objects 1 to 3.
  for (int number = 4; number <= count; ++number) {
    const auto found = damaged.find(number);
    // A damaged body of "" leaves nothing between the object's header and its end, which the check
    // reports as an empty object.
    objects.push_back(found != damaged.end() ? found->second
                                             : "<< /Filler " + std::to_string(number) + " >>");
  }
  return fixtures::handmade_pdf(objects, "/Root 1 0 R");
}

// A PDF 1.5 whose objects 1..n are `objects` and whose cross-reference stream also lists
// `compressed`: object numbers mapped to (object stream number, index) entries.
std::string with_xref_stream(const std::vector<std::string>& objects,
                             const std::map<int, std::pair<int, int>>& compressed) {
  std::string out = "%PDF-1.5\n";
  std::map<int, size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at its "N 0 obj" line.
    offsets[static_cast<int>(i + 1)] = out.size();
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // The stream's own number follows both plain and compressed objects: with four plain objects and
  // compressed object 5, it is 6.
  const int xref_number = static_cast<int>(objects.size() + compressed.size()) + 1;
  offsets[xref_number] = out.size();
  std::string rows;
  // Each row is 7 bytes, matching /W [1 4 2]: the type in one byte, the second field in four bytes
  // big-endian and the third in two; an offset of 300 gives 00 00 01 2C.
  auto row = [&](int type, uint32_t second, int third) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>(second >> shift);
    rows += static_cast<char>(third >> 8);
    rows += static_cast<char>(third);
  };
  // Object 0 gets a type-0 row, as the cross-reference entry for object 0 is a free one.
  row(0, 0, 255);
  for (int number = 1; number <= xref_number; ++number) {
    // Type-2 rows give the object stream's number and the index inside it.
    if (const auto entry = compressed.find(number); entry != compressed.end()) {
      row(2, static_cast<uint32_t>(entry->second.first), entry->second.second);
    } else {
      // at() throws for any number that is neither plain nor compressed, so the compressed numbers
      // must fill the gap up to the stream's own number.
      row(1, static_cast<uint32_t>(offsets.at(number)), 0);
    }
  }
  // /Size counts object 0, hence one more than the highest number.
  out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " +
         std::to_string(xref_number + 1) + " /W [1 4 2] /Root 1 0 R /Length " +
         std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
  // startxref points at the cross-reference stream object itself, the only table in the file.
  out += "startxref\n" + std::to_string(offsets[xref_number]) + "\n%%EOF\n";
  return out;
}

// Object 4 is an object stream holding object 5 after the header `header`.
std::string object_stream_document(const std::string& header) {
  // /First is the header's length, so the object's text starts right after the header; "5 0 " puts
  // object 5 at offset 0, and "x y " holds no integers.
  const std::string content = header + "<< /InStream true >>";
  std::vector<std::string> objects = fixtures::one_page_objects();
  objects.push_back("<< /Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Length " +
                    std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  // Object 5 is index 0 of object stream 4.
  return with_xref_stream(objects, {{5, {4, 0}}});
}

std::string written(QPDF& pdf, const fixtures::WriteOptions& options) {
  fixtures::TempFolder folder;
  return fixtures::slurp(fixtures::write(pdf, folder / "written.pdf", options));
}

// "" when the check passes, with the pages it counted; else the failure.
std::string outcome(const Result<std::optional<size_t>>& checked) {
  // A failure gives its error text; a pass with a count gives "N pages", one without (an unknown
  // password) gives "not counted".
  if (!checked) return checked.error().text();
  return *checked ? fmt::format("{} pages", **checked) : "not counted";
}

TEST(ParseCheckTest, SharesReportWhatOneReaderReports) {
  const std::string clean = numbered_objects(40);
  std::string broken_xref = clean;
  // Twenty bytes are swapped for twenty, so the file keeps its length and every byte before the
  // last "xref" stays where it was.
  broken_xref.replace(broken_xref.rfind("xref") + 5, 20, "garbage garbage garb");
  // Each case is either a passing document with its page count or a damaged one with the error
  // text both ways of reading must agree on.
  const struct {
    const char* name;
    std::string bytes;
    const char* expected;  // the pages counted when the check passes
  } cases[] = {
      {"clean table", clean, "1 pages"},
      {"clean object streams", written(*fixtures::document(12), {.xref_stream = true}), "12 pages"},
      {"object stream holding an object", object_stream_document("5 0 "), "1 pages"},
      {"unknown password",
       written(*fixtures::document(12),
               {.encryption = fixtures::Encryption::aes_256, .user_password = "user"}),
       "not counted"},
      {"empty user password",
       written(*fixtures::document(12), {.encryption = fixtures::Encryption::aes_128}), "12 pages"},
      {"damage in the last share", numbered_objects(40, {{37, ""}}),
       "empty object treated as null"},
      {"lowest object wins", numbered_objects(40, {{7, "<< /A 1 >> >>"}, {37, ""}}),
       "expected endobj"},
      {"lowest object wins, whatever its text",
       numbered_objects(40, {{7, ""}, {37, "<< /A 1 >> >>"}}), "empty object treated as null"},
      {"stream shorter than its length",
       numbered_objects(40, {{30, "<< /Length 100 >>\nstream\nshort\nendstream"}}),
       "expected endstream"},
      {"object stream header", object_stream_document("x y "),
       "expected integer in object stream header"},
      {"object stream that is no stream",
       with_xref_stream(
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /Type /Page >>", "<< /NotAStream true >>"},
           {{5, {4, 0}}}),
       "supposed object stream 4 is not a stream"},
      {"cross-reference table", broken_xref, "couldn't parse input: invalid cross reference table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = shared(c.bytes);
    EXPECT_EQ(outcome(engine::detail::check_strictly(bytes, kOneReader)), c.expected);
    // The same expectation for one reader and for the most shares is the property under test:
    // splitting must change neither the error nor the count.
    EXPECT_EQ(outcome(engine::detail::check_strictly(bytes, kMostShares)), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick
