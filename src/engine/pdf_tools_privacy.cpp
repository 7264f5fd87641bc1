// The privacy analysis and the sanitised copy. Both look only at the own dictionary of each
// top-level object; dictionaries written inside another object are neither counted nor changed.
#include <array>
#include <map>
#include <string>

#include "base/files.h"
#include "detail/dictionary_entries.h"
#include "detail/document.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

// The dictionary of a top-level dictionary or stream object; nothing for other objects.
std::optional<QPDFObjectHandle> own_dictionary(QPDFObjectHandle object) {
  if (object.isStream()) return object.getDict();
  if (object.isDictionary()) return object;
  return std::nullopt;
}

// An entry counts by its key alone: a null value, or a reference to a missing object, is an
// entry that was written into the file all the same (the object model's lookup hides both).
void count_object(QPDFObjectHandle dict, PdfAnalysis& analysis) {
  if (dict.getKey("/Subtype").isNameAndEquals("/Image")) ++analysis.images;
  const std::map<std::string, QPDFObjectHandle> entries = dict.getDictAsMap();
  const auto has = [&](const char* key) { return entries.contains(key); };
  if (has("/Annots")) ++analysis.annotations;
  if (has("/EmbeddedFiles") || has("/Filespec")) ++analysis.attachments;
  if (has("/JavaScript") || has("/JS")) analysis.has_javascript = true;
}

size_t information_entries(QPDF& pdf) {
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isIndirect() || !info.isDictionary()) return 0;
  return engine::detail::entry_count(info);
}

PdfAnalysis count_document(QPDF& pdf) {
  PdfAnalysis analysis;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (auto dict = own_dictionary(object)) count_object(*dict, analysis);
  }
  analysis.metadata_fields = information_entries(pdf);
  analysis.pages = engine::detail::pages_in_order(pdf).size();
  return analysis;
}

constexpr std::array<const char*, 7> kPrivateKeys = {
    "/Metadata", "/PieceInfo", "/JavaScript", "/JS", "/OpenAction", "/AA", "/EmbeddedFiles"};

void strip_private_entries(QPDF& pdf) {
  pdf.getTrailer().removeKey("/Info");
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    auto dict = own_dictionary(object);
    if (!dict) continue;
    for (const char* key : kPrivateKeys) dict->removeKey(key);
  }
}

}  // namespace

Result<PdfAnalysis> analyze(const std::filesystem::path& input, const Password& password) {
  // Whether the file counts as encrypted is read before the password is applied; the same
  // parse then serves the counts, since loading again would give the same document.
  auto stored = pdf_document::load(input, Use::reading);
  if (!stored) return fail(stored.error());
  const bool encrypted = stored->encrypted;
  auto document = open_with_password(std::move(*stored), password, Use::reading);
  if (!document) return fail(document.error());
  auto analysis = engine::detail::guarded([&] { return count_document(*document->pdf); });
  if (!analysis) return analysis;
  analysis->encrypted = encrypted;
  analysis->bytes = base::file_length(input).value_or(0);
  return analysis;
}

Status sanitize(const std::filesystem::path& input, const std::filesystem::path& output,
                const Password& password) {
  auto document = load(input, password);
  if (!document) return fail(document.error());
  if (auto stripped = engine::detail::guarded([&] { strip_private_entries(*document->pdf); });
      !stripped) {
    return stripped;
  }
  return verified_save(std::move(*document), output);
}

}  // namespace tarnwick::pdf_tools
