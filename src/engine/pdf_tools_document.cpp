// Opening documents for the page tools and the verified save.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/files.h"
#include "base/paths.h"
#include "engine/detail/qpdf_support.h"
#include "engine/detail/stream_compression.h"
#include "engine/pdf_tools.h"

namespace pdf_tools {
namespace {

std::string buffer_text(const std::shared_ptr<Buffer>& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Writes the document into memory: only objects reachable from the trailer, numbered from 1,
// filtered streams untouched, no encryption, the cross-reference form kept.
std::string write_to_memory(QPDF& pdf, bool xref_stream) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setPreserveEncryption(false);
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setObjectStreamMode(xref_stream ? qpdf_o_generate : qpdf_o_disable);
  writer.write();
  return buffer_text(std::shared_ptr<Buffer>(writer.getBuffer()));
}

// Reads the written file back and parses every object of it.
Status check_written(const std::filesystem::path& written) {
  auto bytes = base::read_whole_file(written);
  if (!bytes) return fail("Output validation failed: IO error: " + bytes.error());
  auto parsed = pdf_document::parse_check(std::make_shared<const std::string>(std::move(*bytes)));
  if (!parsed) return fail("Output validation failed: " + parsed.error());
  return {};
}

Status save_reserved(Document& document, const std::filesystem::path& temporary,
                     const std::filesystem::path& output) {
  if (!document.pdf) return fail("the document is encrypted and was not opened");
  auto bytes = pdf_detail::guarded([&] {
    pdf_detail::compress_unfiltered_streams(*document.pdf);
    return write_to_memory(*document.pdf, document.xref_stream);
  });
  if (!bytes) return fail(bytes.error());
  document = Document{};  // the written bytes are all that is needed from here on
  if (auto written = base::write_file(temporary, *bytes); !written) return written;
  bytes->clear();
  if (auto checked = check_written(temporary); !checked) return checked;
  return base::rename_over(temporary, output);
}

}  // namespace

Result<Document> load(const std::filesystem::path& path, const Password& password) {
  auto document = pdf_document::load(path);
  if (!document || !document->encrypted) return document;
  if (!pdf_document::counts(password)) return fail("encrypted_pdf|Password required");
  if (!pdf_document::decrypt(*document, *password)) {
    return fail("wrong_password|Incorrect PDF password");
  }
  return document;
}

Status verified_save(Document document, const std::filesystem::path& output) {
  if (auto parent = base::parent_folder(output)) {
    if (auto created = base::create_folder_all(*parent); !created) return created;
  }
  const std::filesystem::path temporary = base::with_extension(output, "pdf.part");
  if (auto reserved = base::create_new_empty_file(temporary); !reserved) {
    return fail("Cannot reserve temporary output: " + reserved.error());
  }
  auto saved = save_reserved(document, temporary, output);
  if (!saved) base::remove_quietly(temporary);
  return saved;
}

}  // namespace pdf_tools
