// The engine's documents on the object model: opening a file (the one way the engine reads a
// document), decrypting it, starting an empty one, and saving through the read-back check.
//
// `load_document` reads a file whole, parses it and settles whether it is encrypted, so that the
// rest of the engine relies on the single `Document::encrypted` test. Functions keep no state;
// documents are owned by one caller and are not shared between threads, but separate documents
// may be used on separate threads at the same time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_file.h"
#include "base/result.h"
#include "engine/pdf_document.h"

class QPDF;

namespace tarnwick::engine::detail {

// What the caller of a load does with the document, which decides how much damage it takes.
// qpdf reads an object it cannot parse, and a reference to one the file lacks, as null.
enum class Use {
  // It saves the document, or works on its pages: a page lost that way, or an object a page
  // uses, would be passed on as if the document were whole, so the document is refused.
  saving,
  // It only reports what it reads (page count, previews, analysis): lost pages are left out and
  // lost objects read as null, as the reader read them.
  reading,
};

// A loaded PDF.
struct Document {
  // The object model. Null while the document is encrypted and no password has opened it.
  std::shared_ptr<QPDF> pdf;
  // True when the trailer's "Encrypt" names an encryption dictionary that the empty password
  // did not open (also an inline dictionary, which is never opened without a password).
  // Documents whose user password is empty are decrypted while loading and count as
  // unencrypted everywhere.
  bool encrypted = false;
  // The file's bytes as they were read, whole (also what comes before the "%PDF-" header): a
  // password opens them later, and a compression whose result is not smaller hands them back
  // as its output, so that the output never depends on what the file holds by then.
  std::shared_ptr<const std::string> file;
  // Where the "%PDF-" header begins in `file`: the reader starts there.
  size_t header = 0;
  // The file was read through a cross-reference stream (not a classic table); saving keeps
  // that form.
  bool xref_stream = false;
  // Documents that objects were copied from: the copies' streams read their data from them, so
  // they live as long as this document (a merge's inputs).
  std::vector<std::shared_ptr<QPDF>> sources;
};

// The bytes the reader parsed: the file from its "%PDF-" header on, where the object model's
// offsets count from.
inline std::string_view parsed_bytes(const Document& document) {
  return std::string_view(*document.file).substr(document.header);
}

// Opens and parses the file at `path`, decrypting it when the empty password opens it, and
// parses every object so that damage shows now or is repaired now. For Use::saving a document
// that reading has cost a page, or an object a page uses, is refused (detail/read_losses.h).
// Errors (code, then message): invalid_pdf "IO error: {system error text}" when the file cannot
// be opened or read (the system error number kept);
// invalid_pdf "IO error: Not a regular file" for a FIFO, a device or a socket;
// invalid_pdf "couldn't parse input: invalid file header" when the bytes hold no "%PDF-";
// invalid_pdf "object streams decode to more than 64 MiB" when they do, together;
// invalid_pdf "{reader's description}" for any other parse or decryption failure;
// invalid_pdf "Invalid encryption dictionary" when the trailer's "Encrypt" is present but
// names no dictionary;
// invalid_pdf "decryption error: the password is accepted but the file key it unlocks does not
// decrypt the document (/Perms does not match)" when the empty password opens an AES-256
// document with a key that is not its own (detail/file_key.h);
// the texts of check_nothing_lost (detail/read_losses.h) for `use`: a lost page (Use::saving
// only), or one below the depth the page-tree walk reads (invalid_pdf), no readable pages
// (invalid_pdf), and Error::out_of_memory() (no code) when memory ran out.
Result<Document> load_document(const std::filesystem::path& path, Use use = Use::saving);

// Decrypts an encrypted document with `password`, tried as the owner and as the user password.
// On success the document no longer counts as encrypted and `pdf` holds the decrypted objects.
// Errors: wrong_password "invalid password" when the password opens nothing; invalid_pdf
// "{reader's description}" for a document that does not parse once decrypted (out_of_memory when
// the reader ran out of it), also the "decryption error: ..." of load_document when the password
// is accepted but unlocks a file key that does not decrypt the document (a damaged "/UE" or "/OE":
// the document is damaged, not the password wrong, and another password would not help); the
// texts of check_nothing_lost for the decrypted objects and `use`. The document is then unusable.
Status decrypt(Document& document, const std::string& password, Use use = Use::saving);

// The read-back check of a PDF the engine wrote (pdf_document::parse_check_file) that also
// counts its pages: the page tree must list `expected_pages`, as many as the document that was
// written (an encrypted file that the check cannot open is not counted).
// Errors: those of parse_check_file; "the file read back has {m} pages instead of {n}".
Status check_written_file(const std::filesystem::path& path, size_t expected_pages);

// A new document of the given version ("1.5") holding an empty catalog and page tree, to be
// filled by a tool. Its cross-reference form is a table. Error: the reader's description.
Result<Document> create_empty_document(const std::string& version);

// Opens a document for a page tool: load_document, then decryption with the password.
// Errors: those of load_document unchanged, also for a document that does not parse once
// the password has opened it; encrypted_pdf "Password required" for an encrypted document
// without a password; wrong_password "Incorrect PDF password" when the password opens it as
// neither owner nor user. A password given for an unencrypted document is ignored. `use` as
// for load_document: the tools that only read pass Use::reading.
Result<Document> load_with_password(const std::filesystem::path& path,
                                    const pdf_document::Password& password, Use use = Use::saving);

// The password rule of load_with_password applied to a document already loaded with
// load_document for the same `use`.
Result<Document> open_with_password(Document document, const pdf_document::Password& password,
                                    Use use = Use::saving);

// Writes `document` to `output` through a pending output beside it (base/output_file.h):
// creates the output's folder, reserves the temporary, drops unreferenced objects, renumbers
// from 1, Flate-compresses unfiltered streams where that saves at least 20 bytes, keeps the
// cross-reference form the document was read with, writes, reads the file back parsing every
// object and counting its pages (as many as `document` has), and renames it over `output`.
// Never writes encryption. A leftover temporary of an earlier run does not matter; nothing is
// left behind on failure.
// Errors: the system error text (folder creation, write, rename);
// "Cannot reserve temporary output: {system error text}";
// "Output validation failed: {reader's description}" (also "the file read back has {m} pages
// instead of {n}").
Status verified_save(Document document, const std::filesystem::path& output);

// Several files written from one document, one after another (a split's parts), each as
// verified_save writes and checks it but without giving the document up: prepare_for_saving
// once (it compresses unfiltered streams in place, which every later file then shares), then
// write_checked per file into a pending output the caller commits.
// Error of prepare_for_saving: the reader's description. Errors of write_checked: the system
// error text of a write; "Output validation failed: {reader's description}".
Status prepare_for_saving(Document& document);
Status write_checked(Document& document, base::PendingOutput& temporary);

}  // namespace tarnwick::engine::detail
