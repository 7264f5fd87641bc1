#include "engine/pdf_document.h"

#include <cctype>
#include <charconv>

#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "detail/document.h"
#include "detail/qpdf_support.h"
#include "detail/read_losses.h"
#include "detail/strict_parse.h"

namespace tarnwick::engine::detail {
namespace {

constexpr std::string_view kHeader = "%PDF-";

Error invalid_encryption_dictionary() {
  return Error(ErrorCode::invalid_pdf, "Invalid encryption dictionary");
}

// Whether the last "startxref" points at a cross-reference stream rather than a table.
bool ends_with_xref_stream(std::string_view bytes) {
  const size_t keyword = bytes.rfind("startxref");
  if (keyword == std::string::npos) return false;
  size_t at = keyword + 9;
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  size_t offset = 0;
  const auto [end, error] = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), offset);
  if (error != std::errc() || offset >= bytes.size()) return false;
  (void)end;
  size_t start = offset;
  while (start < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[start]))) ++start;
  if (start == bytes.size()) return false;
  return bytes.compare(start, 4, "xref") != 0 &&
         std::isdigit(static_cast<unsigned char>(bytes[start]));
}

// Settles the "Encrypt" entry after qpdf opened the file with the empty password.
Result<bool> encrypted_after_empty_password(QPDF& pdf) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle entry = trailer.getKey("/Encrypt");
  if (entry.isIndirect()) {
    // qpdf opened the referenced dictionary with the empty password, so the document counts as
    // unencrypted; a reference to anything else is unusable.
    if (!entry.isDictionary()) return fail(invalid_encryption_dictionary());
    return false;
  }
  if (entry.isNull()) {
    trailer.removeKey("/Encrypt");
    return false;
  }
  if (entry.isDictionary()) {
    // An inline dictionary becomes an object of its own and is never opened without a password.
    trailer.replaceKey("/Encrypt", pdf.makeIndirectObject(entry));
    return true;
  }
  return fail(invalid_encryption_dictionary());
}

// Parses an input with the empty password; an "Encrypt" entry qpdf cannot use is the loader's
// own error rather than qpdf's description of it.
Result<Parsed> parse_input(std::shared_ptr<const std::string> file, size_t header) {
  try {
    return parse_memory(std::move(file), "", Recovery::repair_damage, Resolve::everything, header);
  } catch (const QPDFExc& error) {
    if (is_unusable_encrypt_entry(error)) return fail(invalid_encryption_dictionary());
    throw;
  }
}

// The strict read-back, and the number of pages the file lists.
Result<std::optional<size_t>> check_counting_pages(std::shared_ptr<const std::string> bytes) {
  if (!bytes->starts_with(kHeader)) return fail("couldn't parse input: invalid file header");
  return check_strictly(std::move(bytes));
}

}  // namespace

Result<Document> load_document(const std::filesystem::path& path, Use use) {
  auto read = base::read_whole_file(path);
  if (!read) return fail(read.error().with_context("IO error: ").with_code(ErrorCode::invalid_pdf));
  const size_t header = read->find(kHeader);
  if (header == std::string::npos) {
    return fail(ErrorCode::invalid_pdf, "couldn't parse input: invalid file header");
  }
  auto file = std::make_shared<const std::string>(std::move(*read));

  auto loaded = guarded([&]() -> Result<Document> {
    Document document;
    document.file = file;
    document.header = header;
    document.xref_stream = ends_with_xref_stream(std::string_view(*file).substr(header));
    auto parsed = parse_input(file, header);
    if (!parsed) return fail(parsed.error());
    document.pdf = parsed->pdf;
    if (!document.pdf) {
      document.encrypted = true;
      return document;
    }
    if (auto whole = check_nothing_lost(*document.pdf, use); !whole) {
      return fail(whole.error());
    }
    auto encrypted = encrypted_after_empty_password(*document.pdf);
    if (!encrypted) return fail(encrypted.error());
    document.encrypted = *encrypted;
    return document;
  });
  // Every failure to load is an invalid input, whatever the reader said, except a machine that
  // ran out of memory: the same file may well open on another.
  if (!loaded && !loaded.error().is(ErrorCode::invalid_pdf) && !loaded.error().is_out_of_memory()) {
    return fail(loaded.error().with_code(ErrorCode::invalid_pdf));
  }
  return loaded;
}

Status decrypt(Document& document, const std::string& password, Use use) {
  auto parsed = guarded([&] {
    return parse_memory(document.file, password, Recovery::repair_damage, Resolve::everything,
                        document.header);
  });
  // Once the password has opened the document, a failure is the document's, not the password's.
  if (!parsed) {
    if (parsed.error().is_out_of_memory() || parsed.error().is(ErrorCode::invalid_pdf)) {
      return fail(parsed.error());
    }
    return fail(parsed.error().with_code(ErrorCode::invalid_pdf));
  }
  if (!parsed->pdf) return fail(ErrorCode::wrong_password, "invalid password");
  if (auto whole = check_nothing_lost(*parsed->pdf, use); !whole) return whole;
  document.pdf = std::move(parsed->pdf);
  document.encrypted = false;
  return {};
}

Result<Document> create_empty_document(const std::string& version) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
  };
  std::string text = "%PDF-" + version + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(text.size());
    text += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const size_t table = text.size();
  text += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (size_t offset : offsets) text += fmt::format("{:010} 00000 n \n", offset);
  text += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                      offsets.size() + 1, table);
  auto bytes = std::make_shared<const std::string>(std::move(text));
  return guarded([&] {
    Document document;
    document.file = bytes;
    document.pdf = parse_memory(bytes, "", Recovery::strict).pdf;
    return document;
  });
}

Status check_written_file(const std::filesystem::path& path, size_t expected_pages) {
  auto bytes = base::read_whole_file(path);
  if (!bytes) return fail(bytes.error().with_context("IO error: "));
  auto pages = check_counting_pages(std::make_shared<const std::string>(std::move(*bytes)));
  if (!pages) return fail(pages.error());
  if (*pages && **pages != expected_pages) {
    return fail(
        fmt::format("the file read back has {} pages instead of {}", **pages, expected_pages));
  }
  return {};
}

}  // namespace tarnwick::engine::detail

namespace tarnwick::pdf_document {

bool is_given(const Password& password) { return password.has_value() && !password->empty(); }

Status parse_check_file(const std::filesystem::path& path) {
  auto bytes = base::read_whole_file(path);
  if (!bytes) return fail(bytes.error().with_context("IO error: "));
  return parse_check(std::make_shared<const std::string>(std::move(*bytes)));
}

Status parse_check(std::shared_ptr<const std::string> bytes) {
  auto checked = engine::detail::check_counting_pages(std::move(bytes));
  if (!checked) return fail(checked.error());
  return {};
}

}  // namespace tarnwick::pdf_document
