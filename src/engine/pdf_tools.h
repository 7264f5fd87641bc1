// The page tools: open, save, inspect and rewrite whole PDFs.
//
// Every function runs on the calling thread, keeps no state between calls and owns the
// documents it opens; separate calls may run at the same time on separate threads. Input files
// are never written. Tools that write a PDF do so only through `verified_save`, so a failure
// leaves no half-written file under the output's name.
//
// Passwords count only when present and not empty. Texts that come from the object model
// ("the reader's description") carry no code.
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

using pdf_document::Document;
using pdf_document::Password;

// Opens a document for a page tool: `pdf_document::load`, then decryption with the password.
// Errors: those of pdf_document::load unchanged; encrypted_pdf "Password required" for an
// encrypted document without a password; wrong_password "Incorrect PDF password" when the
// password opens it as neither owner nor user. A password given for an unencrypted document
// is ignored.
Result<Document> load(const std::filesystem::path& path, const Password& password);

// The password rule of `load` applied to a document already loaded with pdf_document::load.
Result<Document> open_with_password(Document document, const Password& password);

// Writes `document` to `output` through a pending output beside it (base/output_file.h):
// creates the output's folder, reserves the temporary, drops unreferenced objects, renumbers
// from 1, Flate-compresses unfiltered streams where that saves at least 20 bytes, keeps the
// cross-reference form the document was read with, writes, reads the file back parsing every
// object, and renames it over `output`. Never writes encryption. A leftover temporary of an
// earlier run does not matter; nothing is left behind on failure.
// Errors: the system error text (folder creation, write, rename);
// "Cannot reserve temporary output: {system error text}";
// "Output validation failed: {reader's description}".
Status verified_save(Document document, const std::filesystem::path& output);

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

// Counts over the top-level objects of the decrypted document; `encrypted` tells whether the
// file as stored counts as encrypted. Errors: those of `load`.
Result<PdfAnalysis> analyze(const std::filesystem::path& input, const Password& password);

// Writes a copy without the trailer's "Info" and without the keys "Metadata", "PieceInfo",
// "JavaScript", "JS", "OpenAction", "AA" and "EmbeddedFiles" in any top-level dictionary,
// never encrypted. Errors: those of `load` and `verified_save`.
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
// "{stem}-part-{n}-{i}.pdf" when taken); returns their paths in order. On a failing part every
// part written so far is removed.
// Errors: "Invalid file name"; "Could not find an available split output name"; the failing
// part's text.
Result<std::vector<std::filesystem::path>> split(const std::filesystem::path& input,
                                                 const std::filesystem::path& output_folder,
                                                 const std::vector<std::vector<uint32_t>>& ranges,
                                                 const Password& password);

// Joins two or more PDFs, pages of the first input first, into a never-encrypted PDF 1.5
// without outlines or information dictionary. `passwords` match the inputs by position. The
// first input's catalog and page-tree root are kept; every page carries its own inherited
// attributes, and the root passes none on.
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
// at 0.5 point per pixel. Errors: "Select at least one image"; image_error "{path}: {codec's
// description}"; the codec's encoding text; those of `verified_save`.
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

// Previews of the first `limit` pages (clamped to 1..200). Errors: those of `load`.
Result<std::vector<PagePreview>> page_previews(const std::filesystem::path& input,
                                               const Password& password, size_t limit);

// Writes each page's largest directly decodable image as a full-size PNG "{stem}-page-{n}.png"
// into `output_folder`; returns the paths in page order.
// Errors: those of `load`; the system error text of the folder creation; "Could not find an
// available image output name"; image_error "{}" (files written by the call are removed);
// unsupported_pages "No directly extractable scanned page images were found".
Result<std::vector<std::filesystem::path>> export_scanned_pages(
    const std::filesystem::path& input, const std::filesystem::path& output_folder,
    const Password& password);

}  // namespace tarnwick::pdf_tools
