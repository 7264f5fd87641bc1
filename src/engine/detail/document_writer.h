// Writing a finished document to its file: the writer's set-up, its encryption, straight from
// the writer into the file, so that a large document is never held twice, and the file
// identifier of a re-encrypted output.
//
// Engine-internal (includes qpdf). Each call works on one document on the calling thread.
#pragma once

#include <filesystem>
#include <memory>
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

// A writer of `pdf` set up by configure_plain_writer. Error: the reader's description.
Result<std::unique_ptr<QPDFWriter>> make_plain_writer(QPDF& pdf, bool xref_stream);

// Re-encryption of the output: V4/R4 with the "StdCF" AES-128 crypt filter for streams and
// strings, metadata encrypted, every permission granted and `password` as both owner and user
// password. The key is derived from the input's file identifier, so an input without one fails.
// Errors (encryption_error): those of file_identifier; the reader's description when the writer
// refuses the parameters.
Status set_up_encryption(QPDF& pdf, QPDFWriter& writer, const std::string& password);

// Runs `writer` into the pending output's file, which it leaves open for its commit.
// Errors: the system error text of a write; the reader's description when the writer fails
// for another reason.
Status write_to_file(QPDFWriter& writer, base::PendingOutput& output);

// Runs `writer` into memory and returns the whole file. Error: the reader's description.
Result<std::string> write_to_memory(QPDFWriter& writer);

// Runs `writer`, set up to encrypt `pdf`, into memory, gives the file the input's whole "ID"
// (restore_identifier) and writes it to the pending output's file, which it leaves open for its
// commit. Errors: the reader's description; the system error text of a write.
Status write_encrypted_to_file(QPDF& pdf, QPDFWriter& writer, base::PendingOutput& output);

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
