// Small PDFs built by the tests themselves with qpdf's API, each showing one case.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::fixtures {

// A document of `pages` pages (612 x 792 points), each drawing a short line of text.
std::shared_ptr<QPDF> document(int pages);

// A document of `pages` pages like `document`, each carrying 64 KiB of noise that every save
// writes as it is, written to `path`: a split into a part per page keeps temporaries on the disk
// for a while, long enough to stop the program that writes them.
std::filesystem::path heavy_pages_pdf(const std::filesystem::path& path, int pages);

// Adds a page of the given size with `content` as its content stream; returns the page.
QPDFObjectHandle add_page(QPDF& pdf, const std::string& content, double width = 612,
                          double height = 792);

// aes_256 is revision 6; aes_256_r5 the earlier AES-256 revision 5.
enum class Encryption { none, rc4_40, aes_128, aes_256, aes_256_r5 };

struct WriteOptions {
  Encryption encryption = Encryption::none;
  std::string user_password{};
  std::string owner_password = "owner";
  bool xref_stream = false;
  bool keep_unreferenced = false;
};

// Writes the document to `path` and returns the path.
std::filesystem::path write(QPDF& pdf, const std::filesystem::path& path,
                            const WriteOptions& options = {});

// Parses a file with qpdf (for checks on outputs); throws on failure.
std::shared_ptr<QPDF> read(const std::filesystem::path& path, const std::string& password = "");

// The bytes of a file.
std::string slurp(const std::filesystem::path& path);

// Writes bytes to a file and returns the path.
std::filesystem::path spit(const std::filesystem::path& path, const std::string& bytes);

// `bytes` with one hexadecimal digit changed in the string that follows `key` (written as
// "{key} <...>", as qpdf writes the binary strings of an encryption dictionary, which is never
// encrypted itself); the length and every offset stay as they were. Unchanged when the key is
// not found.
std::string with_hex_string_damaged(std::string bytes, const std::string& key);

// Runs `qpdf --check` on a file; true when it reports no errors or warnings.
bool qpdf_check(const std::filesystem::path& path, const std::string& password = "");

}  // namespace tarnwick::fixtures
