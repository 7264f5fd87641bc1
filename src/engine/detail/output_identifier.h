// The file identifier (the trailer's "ID") of a re-encrypted output: the encryption key is
// derived from its first string, so it must be the input's.
//
// Engine-internal (includes qpdf). Pure functions; qpdf's exceptions are caught inside.
#pragma once

#include <string>

#include <qpdf/QPDF.hh>

#include "base/result.h"

namespace pdf_detail {

// The first string of the trailer's "ID" array.
// Errors: "missing required dictionary key \"ID\""; "object has wrong type; expected type Array
// but found type {}" / "... expected type String ..." for an "ID" of another shape.
Result<std::string> file_identifier(QPDF& pdf);

// The writer keeps the input's first identifier and makes up a new second one; this sets the
// second back to the input's in `written` (a whole PDF as the writer produced it from `pdf`).
// The identifiers are not encrypted and no offset points past them, so the file stays valid.
// Does nothing unless the input's "ID" is two strings and the written one starts with the first.
void restore_identifier(QPDF& pdf, std::string& written);

}  // namespace pdf_detail
