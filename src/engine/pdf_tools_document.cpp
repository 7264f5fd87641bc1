// Opening documents for the page tools and the verified save.
#include <memory>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "detail/document.h"
#include "detail/document_writer.h"
#include "detail/parallel_tasks.h"
#include "detail/qpdf_support.h"
#include "detail/stream_compression.h"
#include "engine/pdf_tools.h"

namespace tarnwick::engine::detail {
namespace {

// Frees the documents that `document` copied from, side by side. Freeing throws nothing.
void release_sources(Document& document) {
  // Moving the list out empties document.sources at once, so the copied-from documents are freed
  // here by the parallel tasks, one per source, and not later along with the document.
  std::vector<std::shared_ptr<QPDF>> sources = std::move(document.sources);
  (void)run_tasks(sources.size(), [&](size_t i) { sources[i].reset(); });
}

// Builds the writer through make_plain_writer with the document's cross-reference form and hands
// it back through `writer`, so the caller decides when it is destroyed before the file is read
// back.
Status write_document(Document& document, base::PendingOutput& temporary,
                      std::unique_ptr<QPDFWriter>& writer) {
  if (!document.pdf) return fail("the document is encrypted and was not opened");
  auto made = make_plain_writer(*document.pdf, document.xref_stream);
  if (!made) return fail(made.error());
  writer = std::move(*made);
  return write_to_file(*writer, temporary);
}

// Any qpdf exception while walking the page tree comes back as a failed Result through guarded
// instead of escaping.
Result<size_t> count_pages(Document& document) {
  return guarded([&] { return pages_in_order(*document.pdf).size(); });
}

// The order is fixed: count the pages while the object model is whole, compress streams, write,
// drop the writer and the sources, and only then read the file back against that count.
Status save_reserved(Document& document, base::PendingOutput& temporary) {
  if (!document.pdf) return fail("the document is encrypted and was not opened");
  auto pages = count_pages(document);
  if (!pages) return fail(pages.error());
  if (auto prepared = prepare_for_saving(document); !prepared) return prepared;
  std::unique_ptr<QPDFWriter> writer;
  if (auto written = write_document(document, temporary, writer); !written) return written;
  // The file on disk is all that is needed from here on. The documents copied from go first,
  // side by side (nothing reads the copies' data any more); then this document is taken apart
  // on this thread while the file is read back on others.
  writer.reset();
  release_sources(document);
  Status checked;
  // Task 0 takes the document apart while task 1 reads back the temporary; they share nothing but
  // the page count taken earlier.
  auto ran = run_tasks(2, [&](size_t task) {
    if (task == 0) {
      document = Document{};
    } else {
      checked = check_written_file(temporary.path(), *pages);
    }
  });
  // A failure of the task runner itself overrides any check result and is reported with the same
  // validation prefix.
  if (!ran) checked = std::move(ran);
  if (!checked) return fail(checked.error().with_context("Output validation failed: "));
  return {};
}

}  // namespace

Result<Document> load_with_password(const std::filesystem::path& path,
                                    const pdf_document::Password& password, Use use) {
  auto document = load_document(path, use);
  if (!document) return document;
  return open_with_password(std::move(*document), password, use);
}

Result<Document> open_with_password(Document document, const pdf_document::Password& password,
                                    Use use) {
  // An unencrypted document, including one the empty password opened while loading, is returned as
  // it is, and any given password is ignored.
  if (!document.encrypted) return document;
  if (!pdf_document::is_given(password)) return fail(ErrorCode::encrypted_pdf, "Password required");
  if (auto opened = decrypt(document, *password, use); !opened) {
    // Only wrong_password is turned into the user-facing text; any other decrypt error keeps its
    // own code and message.
    if (!opened.error().is(ErrorCode::wrong_password)) return fail(opened.error());
    return fail(ErrorCode::wrong_password, "Incorrect PDF password");
  }
  return document;
}

Status prepare_for_saving(Document& document) {
  if (!document.pdf) return fail("the document is encrypted and was not opened");
  return guarded([&] { compress_unfiltered_streams(*document.pdf); });
}

// The same write and read-back as save_reserved, run in sequence without preparing streams or
// freeing sources; the caller keeps the document and commits the temporary.
Status write_checked(Document& document, base::PendingOutput& temporary) {
  if (!document.pdf) return fail("the document is encrypted and was not opened");
  auto pages = count_pages(document);
  if (!pages) return fail(pages.error());
  std::unique_ptr<QPDFWriter> writer;
  if (auto written = write_document(document, temporary, writer); !written) return written;
  writer.reset();
  Status checked = check_written_file(temporary.path(), *pages);
  if (!checked) return fail(checked.error().with_context("Output validation failed: "));
  return {};
}

Status verified_save(Document document, const std::filesystem::path& output) {
  // A path with no parent folder skips folder creation.
  if (auto parent = base::parent_folder(output)) {
    if (auto created = base::create_folder_all(*parent); !created) return created;
  }
  auto temporary = base::PendingOutput::create(output);
  if (!temporary) return fail(temporary.error().with_context("Cannot reserve temporary output: "));
  if (auto saved = save_reserved(document, *temporary); !saved) return saved;
  // The rename happens only after the read-back has passed; any earlier return drops the pending
  // output, which removes the temporary.
  return temporary->commit_replacing(output);
}

}  // namespace tarnwick::engine::detail
