// The privacy analysis and the sanitised copy. Scripts, actions and attachments are looked for
// in every dictionary written directly inside an object as well as in its own: producers write
// actions inside annotations and names dictionaries inside the catalog all the time, and a copy
// reported clean must not keep them. Images and pages with annotations are counted by the
// objects' own dictionaries alone.
#include <array>
#include <map>
#include <string>

#include "base/files.h"
#include "detail/dictionary_entries.h"
#include "detail/direct_objects.h"
#include "detail/document.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

using engine::detail::DirectDictionary;
using engine::detail::Use;

// An entry counts by its key alone: a null value, or a reference to a missing object, is an
// entry that was written into the file all the same (the object model's lookup hides both).
// Scripts and attachments count once per object, wherever in it they are written.
void count_object(QPDFObjectHandle object, PdfAnalysis& analysis) {
  bool attachment = false;
  engine::detail::visit_direct_dictionaries(object, [&](const DirectDictionary& found) {
    const auto has = [&](const char* key) { return found.entries.contains(key); };
    if (found.depth == 0) {
      const auto subtype = found.entries.find("/Subtype");
      if (subtype != found.entries.end() &&
          QPDFObjectHandle(subtype->second).isNameAndEquals("/Image")) {
        ++analysis.images;
      }
      if (has("/Annots")) ++analysis.annotations;
    }
    if (has("/EmbeddedFiles") || has("/Filespec")) attachment = true;
    if (has("/JavaScript") || has("/JS")) analysis.has_javascript = true;
  });
  if (attachment) ++analysis.attachments;
}

size_t information_entries(QPDF& pdf) {
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isIndirect() || !info.isDictionary()) return 0;
  return engine::detail::entry_count(info);
}

PdfAnalysis count_document(QPDF& pdf) {
  PdfAnalysis analysis;
  for (QPDFObjectHandle object : pdf.getAllObjects()) count_object(object, analysis);
  analysis.metadata_fields = information_entries(pdf);
  analysis.pages = engine::detail::pages_in_order(pdf).size();
  return analysis;
}

constexpr std::array<const char*, 7> kPrivateKeys = {
    "/Metadata", "/PieceInfo", "/JavaScript", "/JS", "/OpenAction", "/AA", "/EmbeddedFiles"};

void strip_private_entries(QPDF& pdf) {
  pdf.getTrailer().removeKey("/Info");
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    engine::detail::visit_direct_dictionaries(object, [](const DirectDictionary& found) {
      QPDFObjectHandle dict = found.dict;
      for (const char* key : kPrivateKeys) {
        if (found.entries.contains(key)) dict.removeKey(key);
      }
    });
  }
}

}  // namespace

Result<PdfAnalysis> analyze(const std::filesystem::path& input, const Password& password) {
  // Whether the file counts as encrypted is read before the password is applied; the same
  // parse then serves the counts, since loading again would give the same document.
  auto stored = engine::detail::load_document(input, Use::reading);
  if (!stored) return fail(stored.error());
  const bool encrypted = stored->encrypted;
  auto document = engine::detail::open_with_password(std::move(*stored), password, Use::reading);
  if (!document) return fail(document.error());
  auto analysis = engine::detail::guarded([&] { return count_document(*document->pdf); });
  if (!analysis) return analysis;
  analysis->encrypted = encrypted;
  analysis->bytes = base::file_length(input).value_or(0);
  return analysis;
}

Status sanitize(const std::filesystem::path& input, const std::filesystem::path& output,
                const Password& password) {
  auto document = engine::detail::load_with_password(input, password);
  if (!document) return fail(document.error());
  if (auto stripped = engine::detail::guarded([&] { strip_private_entries(*document->pdf); });
      !stripped) {
    return stripped;
  }
  return engine::detail::verified_save(std::move(*document), output);
}

}  // namespace tarnwick::pdf_tools
