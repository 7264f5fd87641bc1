// The page tools: open, save, inspect and rewrite whole PDFs.
//
// Every function runs on the calling thread, keeps no state between calls and owns the
// documents it opens; separate calls may run at the same time on separate threads. Input files
// are never written. Tools that write a PDF save it through a temporary beside the output that
// is read back before it takes the output's name, so a failure leaves no half-written file.
//
// Every tool opens its input the same way ("those of `load`" below; code, then message):
// invalid_pdf "IO error: {system error text}" when it cannot be read (the system error number
// kept; "IO error: Not a regular file" for a FIFO, a device or a socket); invalid_pdf "couldn't
// parse input: invalid file header" when it holds no "%PDF-"; invalid_pdf "object streams
// decode to more than 64 MiB"; invalid_pdf "Invalid encryption dictionary" when the trailer's
// "Encrypt" names no dictionary; invalid_pdf "{reader's description}" for any other parse or
// decryption failure; invalid_pdf "Page {n} could not be read: object {number} {generation}:
// {reason}" when reading lost a page or an object the page reaches (the reader read it as null,
// or the page tree names an object the file lacks: "not found"; not for `analyze`,
// `page_count` and `page_previews`, which only read and report the pages and objects that were
// read, a lost object as null), and with the reason "page
// tree nested more than 256 levels deep" when a page lies below the deepest page-tree node
// read; invalid_pdf "The PDF has no readable pages" when the page tree lists kids but none
// leads to a page that can be read; "memory allocation
// failed" (no code, the system error number ENOMEM) when memory ran out while reading;
// encrypted_pdf "Password required" for an encrypted document without a password and
// wrong_password "Incorrect PDF password" when the password opens it as neither owner nor user
// (a password for an unencrypted document is ignored); invalid_pdf "decryption error: the
// password is accepted but the file key it unlocks does not decrypt the document (/Perms does
// not match)" for an AES-256 document whose damaged "/UE" or "/OE" unwraps a wrong key, with a
// password or without (an empty user password). And every tool that writes a PDF saves
// it the same way ("those of `verified_save`"): the system error text (folder creation, write,
// rename); "Cannot reserve temporary output: {system error text}"; "Output validation failed:
// {reader's description}" (also when the file read back has fewer or more pages than the
// document written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/pdf_document.h"

namespace tarnwick::pdf_tools {

using pdf_document::Password;

// The privacy analysis of a PDF; fields in their serialised order.
struct PdfAnalysis {
  size_t pages = 0;
  uint64_t bytes = 0;
  bool encrypted = false;
  size_t images = 0;
  size_t annotations = 0;
  size_t attachments = 0;
  bool has_javascript = false;
  size_t metadata_fields = 0;
};

// Counts over the top-level objects of the decrypted document, where an entry counts by its key
// whatever its value (null, or a reference to a missing object, included); `encrypted` tells
// whether the file as stored counts as encrypted. `images` and `annotations` look at each
// object's own dictionary; `attachments` ("EmbeddedFiles" or "Filespec") and `hasJavascript`
// ("JavaScript" or "JS") also at every dictionary written inside the object, through
// dictionaries and arrays (an object counts once). Errors: those of `load`.
Result<PdfAnalysis> analyze(const std::filesystem::path& input, const Password& password);

// Writes a copy without the trailer's "Info" and without the keys "Metadata", "PieceInfo",
// "JavaScript", "JS", "OpenAction", "AA" and "EmbeddedFiles" in any dictionary of the document:
// the objects' own and those written inside them (an annotation's inline action, the
// catalog's inline names dictionary), never encrypted; the save then drops what only those
// entries referred to. Errors: those of `load` and `verified_save`.
Status sanitize(const std::filesystem::path& input, const std::filesystem::path& output,
                const Password& password);

// Keeps the listed pages (1-based, in list order) and sets the "Rotate" of pages in
// `rotations` to the angle reduced into 0..359. Kept pages hang directly under the page-tree
// root and first take over the "Resources", "MediaBox", "CropBox" and "Rotate" they inherited.
// Errors: "Invalid page selection"; "Duplicate pages are not supported"; the reader's
// description when the page tree cannot be reached; those of `load` and `verified_save`.
Status select_pages_with_rotations(const std::filesystem::path& input,
                                   const std::filesystem::path& output,
                                   const std::vector<uint32_t>& pages,
                                   const std::map<uint32_t, int32_t>& rotations,
                                   const Password& password);

// Writes one PDF per page list into `output_folder`, named "{stem}-part-{n}.pdf" (or
// "{stem}-part-{n}-{i}.pdf" when taken); returns their paths in order. Each part is what
// select_pages_with_rotations writes for its pages (its trailer's second identifier aside), all
// cut from the input read once. On a failing part every part written so far is removed.
// Errors: "Invalid file name"; the system error text of a part's name too long for the folder
// (before any part is written); "Could not find an available split output name"; the failing
// part's text.
Result<std::vector<std::filesystem::path>> split(const std::filesystem::path& input,
                                                 const std::filesystem::path& output_folder,
                                                 const std::vector<std::vector<uint32_t>>& ranges,
                                                 const Password& password);

// Joins two or more PDFs, pages of the first input first, into a never-encrypted PDF 1.5
// without outlines or information dictionary. `passwords` match the inputs by position. The
// first input's catalog and page-tree root are kept; every page carries its own inherited
// attributes, and the root passes none on. The other inputs' catalogs, and the destination
// names they hold, are dropped: their links and actions that name a destination the input gives
// lead to it explicitly (its page in the result) instead.
// Errors: "Select at least two PDFs"; "Pages root not found"; "Catalog not found"; the
// reader's description; those of `load` and `verified_save`.
Status merge(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
             const std::vector<Password>& passwords);

// Stamps "{page} / {count}" near the lower left corner of every page, 36 and 22 points in from
// the corner of the page's visible box (crop box, else media box). A page whose own
// content leaves a transformation, clip or text state in force has that content put between
// "q" and "Q" first, so that the stamp is drawn in the page's own coordinates.
// Errors: the reader's description; those of `load` and `verified_save`.
Status add_page_numbers(const std::filesystem::path& input, const std::filesystem::path& output,
                        const Password& password);

// Stamps the trimmed text in large light-grey letters turned by 45 degrees on every page
// (pages are prepared as for page numbers): at 44 points from 150, 300 above the visible box's
// lower left corner when the text fits inside the box from there, else centred in the box and
// made smaller until it fits.
// Errors: invalid_watermark "Watermark must contain 1-120 ASCII characters" (input not read);
// the reader's description; those of `load` and `verified_save`.
Status add_text_watermark(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::string& text, const Password& password);

// One page per image, in list order, each image re-encoded as a JPEG at quality 92 and drawn
// at 0.5 point per pixel. A JPEG's EXIF orientation is applied (a PNG's pixels are taken as
// stored): the page has the size of the upright picture, and a JPEG re-encoded from its
// coefficients keeps its stored pixels, which the page's content matrix turns.
// Errors: "Select at least one image"; image_error "{path}: {codec's description}"; the codec's
// encoding text; those of `verified_save`.
Status images_to_pdf(const std::vector<std::filesystem::path>& images,
                     const std::filesystem::path& output);

// The number of pages. Errors: those of `load`.
Result<size_t> page_count(const std::filesystem::path& input, const Password& password);

// One page of a preview list; fields in their serialised order.
struct PagePreview {
  uint32_t page = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // "data:image/png;base64,..." of the page's largest image fitted into 220 x 280 pixels.
  std::optional<std::string> image_data_url;
};

// Previews of the first `limit` pages (clamped to 1..200). A page's largest image is the one of
// largest declared Width x Height that its own "XObject" resources list, the one written last in
// the file on a tie; a page with an entry there that names no stream (null included) has none.
// Errors: those of `load`.
Result<std::vector<PagePreview>> page_previews(const std::filesystem::path& input,
                                               const Password& password, size_t limit);

// Writes each page's largest directly decodable image as a full-size PNG "{stem}-page-{n}.png"
// into `output_folder`; returns the paths in page order.
// Errors: those of `load`; the system error text of the folder creation; that of an image's
// name too long for the folder (before any image is decoded); "Could not find an available
// image output name"; image_error "{}" (files written by the call are removed);
// unsupported_pages "No directly extractable scanned page images were found".
Result<std::vector<std::filesystem::path>> export_scanned_pages(
    const std::filesystem::path& input, const std::filesystem::path& output_folder,
    const Password& password);

}  // namespace tarnwick::pdf_tools
