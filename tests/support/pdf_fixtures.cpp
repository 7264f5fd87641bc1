/*
 * Builds, saves, reloads and checks small PDFs for tests through qpdf. `document` makes its pages
 * through `add_page`, and `write` saves with a fixed ID and with streams neither compressed nor
 * decoded, so the output repeats byte for byte and keeps the filters a test set. `read`, `slurp`,
 * `spit` and `qpdf_check` bring saved files back, and `with_hex_string_damaged` edits saved bytes
 * without moving any offset.
 */
#include "support/pdf_fixtures.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace tarnwick::fixtures {

std::shared_ptr<QPDF> document(int pages) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  // Pages are numbered from 1 in their text; a count of 0 or less leaves the empty document with
  // no pages.
  for (int i = 1; i <= pages; ++i) {
    add_page(*pdf, "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj ET");
  }
  return pdf;
}

std::filesystem::path heavy_pages_pdf(const std::filesystem::path& path, int pages) {
  auto pdf = document(pages);
  // A fixed seed gives the same noise on every run, and the generator runs on across pages, so
  // each page's 64 << 10 = 65,536 bytes differ from the others'.
  std::mt19937 noise(11);
  for (auto& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
    std::string ballast(64 << 10, '\0');
    for (char& byte : ballast) byte = static_cast<char>(noise());
    // The stream sits under a page key that nothing draws, so its bytes travel with the page into
    // every output that holds it.
    page.getObjectHandle().replaceKey("/Ballast", pdf->newStream(ballast));
  }
  return write(*pdf, path);
}

QPDFObjectHandle add_page(QPDF& pdf, const std::string& content, double width, double height) {
  QPDFObjectHandle font = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font);
  resources.replaceKey("/Font", fonts);
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox",
                  QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(content));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  return page;
}

std::filesystem::path write(QPDF& pdf, const std::filesystem::path& path,
                            const WriteOptions& options) {
  QPDFWriter writer(pdf, path.c_str());
  // A fixed /ID means that writing the same document twice gives the same bytes.
  writer.setStaticID(true);
  // Streams are written as built so that tests see exactly the filters they set.
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setObjectStreamMode(options.xref_stream ? qpdf_o_generate : qpdf_o_disable);
  if (options.keep_unreferenced) writer.setPreserveUnreferencedObjects(true);
  const char* user = options.user_password.c_str();
  const char* owner = options.owner_password.c_str();
  switch (options.encryption) {
    case Encryption::none:
      break;
    // Every permission flag is passed as true, and the AES revisions also encrypt the metadata.
    case Encryption::rc4_40:
      writer.setR2EncryptionParametersInsecure(user, owner, true, true, true, true);
      break;
    case Encryption::aes_128:
      writer.setR4EncryptionParametersInsecure(user, owner, true, true, true, true, true, true,
                                               qpdf_r3p_full, true, true);
      break;
    case Encryption::aes_256:
      writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
      break;
    case Encryption::aes_256_r5:
      writer.setR5EncryptionParameters(user, owner, true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
      break;
  }
  writer.write();
  return path;
}

std::string with_hex_string_damaged(std::string bytes, const std::string& key) {
  const size_t at = bytes.find(key + " <");
  // Skips the key, the space, the '<' and six digits: for "/O <" found at offset 100, the changed
  // digit is at 100 + 2 + 2 + 6 = 110, the seventh digit of the string.
  const size_t digit = at + key.size() + 2 + 6;
  if (at == std::string::npos || digit >= bytes.size()) return bytes;
  // Any digit other than '0' becomes '0' and '0' becomes '1', so the byte always changes and stays
  // a hex digit.
  bytes[digit] = bytes[digit] == '0' ? '1' : '0';
  return bytes;
}

std::shared_ptr<QPDF> read(const std::filesystem::path& path, const std::string& password) {
  auto pdf = QPDF::create();
  // Only warnings are silenced; a file that qpdf cannot parse still makes processFile throw.
  pdf->setSuppressWarnings(true);
  pdf->processFile(path.c_str(), password.c_str());
  return pdf;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::filesystem::path spit(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

bool qpdf_check(const std::filesystem::path& path, const std::string& password) {
  std::string command = "qpdf --check ";
  if (!password.empty()) command += "--password='" + password + "' ";
  // The output is discarded and only the exit status counts, which qpdf makes nonzero for errors
  // and also for warnings.
  command += "'" + path.string() + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace tarnwick::fixtures
