// Opening PDF files: the one way the engine reads a document.
//
// `load` reads a file whole, parses it with the object model and settles whether it is
// encrypted, so that the rest of the engine relies on the single `Document::encrypted` test.
// Functions keep no state; documents are owned by one caller and are not shared between
// threads, but separate documents may be used on separate threads at the same time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

class QPDF;

namespace tarnwick::pdf_document {

// A password as callers pass it: it counts only when present and not empty.
using Password = std::optional<std::string>;

bool counts(const Password& password);

// A loaded PDF.
struct Document {
  // The object model. Null while the document is encrypted and no password has opened it.
  std::shared_ptr<QPDF> pdf;
  // True when the trailer's "Encrypt" names an encryption dictionary that the empty password
  // did not open (also an inline dictionary, which is never opened without a password).
  // Documents whose user password is empty are decrypted while loading and count as
  // unencrypted everywhere.
  bool encrypted = false;
  // The file's bytes from its "%PDF-" header on, kept so that a password can open them later.
  std::shared_ptr<const std::string> bytes;
  // The file was read through a cross-reference stream (not a classic table); saving keeps
  // that form.
  bool xref_stream = false;
  // Documents that objects were copied from: the copies' streams read their data from them, so
  // they live as long as this document (a merge's inputs).
  std::vector<std::shared_ptr<QPDF>> sources;
};

// Opens and parses the file at `path`, decrypting it when the empty password opens it, and
// parses every object so that damage shows now or is repaired now.
// Errors (code, then message): invalid_pdf "IO error: {system error text}" when the file cannot
// be opened or read (the system error number kept);
// invalid_pdf "IO error: Not a regular file" for a FIFO, a device or a socket;
// invalid_pdf "couldn't parse input: invalid file header" when the bytes hold no "%PDF-";
// invalid_pdf "object streams decode to more than 64 MiB" when they do, together;
// invalid_pdf "{reader's description}" for any other parse or decryption failure;
// invalid_pdf "Invalid encryption dictionary" when the trailer's "Encrypt" is present but
// names no dictionary.
Result<Document> load(const std::filesystem::path& path);

// Decrypts an encrypted document with `password`, tried as the owner and as the user password.
// On success the document no longer counts as encrypted and `pdf` holds the decrypted objects.
// Error: the reader's description; the document is then unusable.
Status decrypt(Document& document, const std::string& password);

// A new document of the given version ("1.5") holding an empty catalog and page tree, to be
// filled by a tool. Its cross-reference form is a table. Error: the reader's description.
Result<Document> create_empty(const std::string& version);

// Parses `bytes` strictly: nothing is repaired, every object is parsed and any warning is a
// failure. A document that is encrypted with a password it does not know passes once its
// cross-reference table has been read. A large document is parsed in shares on several threads
// at once (the call returns when all are done); the outcome is the one a single reader gives.
// Error: the reader's description of the first failure ("IO error: ..." is never produced).
Status parse_check(std::shared_ptr<const std::string> bytes);

// Reads the file at `path` whole and checks it with parse_check: the read-back check of every
// written PDF. Errors: "IO error: {system error text}"; the reader's description.
Status parse_check_file(const std::filesystem::path& path);

}  // namespace tarnwick::pdf_document
