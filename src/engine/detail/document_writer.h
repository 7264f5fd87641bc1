// Writing a finished document to its file: straight from the writer into the file, so that a
// large document is never held twice, and the file identifier of a re-encrypted output.
//
// Engine-internal (includes qpdf). Each call works on one document on the calling thread.
#pragma once

#include <filesystem>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/output_file.h"
#include "base/result.h"

namespace tarnwick::engine::detail {

// The engine's one way of writing a document: only objects reachable from the trailer, numbered
// from 1, streams that carry a filter written exactly as stored (nothing is unpacked or packed
// again), no encryption unless the caller sets it up afterwards, and the cross-reference form
// the document was read with (a stream, which brings object streams with it, or a table).
// Gives `pdf`'s trailer a "Size" entry when it has none: the writer fills in the value only for
// an entry the trailer holds, and a file read with a repaired cross-reference table may lack it.
void configure_plain_writer(QPDF& pdf, QPDFWriter& writer, bool xref_stream);

// Runs `writer` into the pending output's file, which it leaves open for its commit.
// Errors: the system error text of a write; the reader's description when the writer fails
// for another reason.
Status write_to_file(QPDFWriter& writer, base::PendingOutput& output);

// Runs `writer` into memory and returns the whole file. Error: the reader's description.
Result<std::string> write_to_memory(QPDFWriter& writer);

// The first string of the trailer's "ID" array: the file identifier that encryption keys are
// derived from.
// Errors: "missing required dictionary key \"ID\""; "object has wrong type; expected type Array
// but found type {}" / "... expected type String ..." for an "ID" of another shape.
Result<std::string> file_identifier(QPDF& pdf);

// The writer keeps the input's first identifier and makes up a new second one; this sets the
// second back to the input's in `written` (a whole PDF as the writer produced it from `pdf`).
// The identifiers are never encrypted and no offset points past them, so the file stays valid.
// Does nothing unless the input's "ID" is two strings and the written one starts with the first.
void restore_identifier(QPDF& pdf, std::string& written);

}  // namespace tarnwick::engine::detail
