/*
 * Reads the first string of the trailer's /ID, and patches the second identifier in written output
 * to the document's own second /ID string. Both work inside guarded: file_identifier returns typed
 * errors, and restore_identifier ignores any failure.
 */
#include "engine/detail/output_identifier.h"

#include <qpdf/QUtil.hh>

#include "engine/detail/qpdf_support.h"

namespace pdf_detail {

Result<std::string> file_identifier(QPDF& pdf) {
  return guarded([&]() -> Result<std::string> {
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (!trailer.hasKey("/ID")) return fail(missing_key("/ID"));
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (!id.isArray()) return fail(wrong_type("Array", type_word(id)));
    QPDFObjectHandle first = id.getArrayItem(0);
    if (!first.isString()) return fail(wrong_type("String", type_word(first)));
    return first.getStringValue();
  });
}

void restore_identifier(QPDF& pdf, std::string& written) {
  auto replaced = guarded([&] {
    QPDFObjectHandle id = pdf.getTrailer().getKey("/ID");
    // Only an /ID of exactly two strings is restored.
    if (!id.isArray() || id.getArrayNItems() != 2) return;
    QPDFObjectHandle first = id.getArrayItem(0);
    QPDFObjectHandle second = id.getArrayItem(1);
    if (!first.isString() || !second.isString()) return;
    const std::string prefix = "/ID [<" + QUtil::hex_encode(first.getStringValue()) + "><";
    // The last occurrence is taken, so the final trailer's /ID is the one changed.
    const size_t at = written.rfind(prefix);
    if (at == std::string::npos) return;
    const size_t start = at + prefix.size();
    const size_t end = written.find(">]", start);
    if (end == std::string::npos) return;
    // The hex between that "<" and the following ">]" becomes the document's second identifier.
    written.replace(start, end - start, QUtil::hex_encode(second.getStringValue()));
  });
  (void)replaced;  // an identifier that cannot be read stays as the writer made it
}

}  // namespace pdf_detail
