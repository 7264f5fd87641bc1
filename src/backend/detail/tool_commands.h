// The commands that put the engine's page tools and the target-size search at the page's
// disposal, and the two that open results and write the diagnostics file. Each prepares the
// output folder where it writes one file, lets the engine write it whole at a temporary path
// beside it, and only then gives it the first free name of the series of `unique_named_output`
// (base::PendingOutput::commit_first_free): no existing file is ever replaced, an input
// included, not even one that appeared while the output was being made. A failure leaves no
// file behind. Each answers the engine's value or its error text unchanged.
//
// All run on the calling thread and keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/command_channel.h"
#include "detail/command_args.h"
#include "engine/pdf_document.h"

namespace tarnwick::backend::detail {

using OptionalText = std::optional<std::string>;
using pdf_document::Password;

// The password of one input: its `passwords` entry when the key equals the input text exactly
// (an empty text included), else `otherwise`.
Password input_password(const std::string& input, const std::optional<TextMap>& passwords,
                        const Password& otherwise);

// `input_password` of each input in order, with none as `otherwise`.
std::vector<Password> input_passwords(const std::vector<std::string>& inputs,
                                      const std::optional<TextMap>& passwords);

// The output name of `merge_pdfs` and `convert_images_to_pdf`: `fallback` when `filename` is
// absent or only Unicode white space, else `filename` exactly as sent. A name must stay inside
// the output folder. Error: "Invalid file name: use a plain name without folders" for a name
// that holds a slash, a backslash or a NUL character, or is "." or "..".
Result<std::string> output_file_name(const OptionalText& filename, const std::string& fallback);

// The target in bytes for a size in mebibytes, or invalid_target "Target size must be between
// 0.1 MB and 10 GB" unless 0.1 <= target_mb <= 10240.
Result<uint64_t> target_bytes(double target_mb);

Answer pdf_page_count(const std::string& path, const Password& password);
Answer pdf_page_previews(const std::string& path, const Password& password,
                         std::optional<uint64_t> limit);
Answer merge_pdfs(const std::vector<std::string>& paths, const std::string& output_dir,
                  const OptionalText& filename, const std::optional<TextMap>& passwords);
Answer split_pdf(const std::string& path, const std::string& output_dir,
                 const std::vector<std::vector<uint32_t>>& ranges, const Password& password);
Answer organize_pdf(const std::string& path, const std::string& output_dir,
                    const std::vector<uint32_t>& pages,
                    const std::optional<PageRotations>& rotations, const Password& password);
Answer watermark_pdf(const std::string& path, const std::string& output_dir,
                     const std::string& text, const Password& password);
Answer number_pdf_pages(const std::string& path, const std::string& output_dir,
                        const Password& password);
Answer convert_images_to_pdf(const std::vector<std::string>& paths, const std::string& output_dir,
                             const OptionalText& filename);
Answer export_scanned_pdf_pages(const std::string& path, const std::string& output_dir,
                                const Password& password);
Answer analyze_pdf(const std::string& path, const Password& password);
Answer sanitize_pdf(const std::string& path, const std::string& output_dir,
                    const Password& password);

// The target-size search into "{stem}-target.pdf" (made free) in `output_dir`.
// Errors: that of `target_bytes`; the folder creation's system error text; the search's own.
Answer compress_pdf_to_target(const std::string& path, const std::string& output_dir,
                              double target_mb, const Password& password, bool preserve_encryption);

// Opens the canonical form of `path` with the system (see platform::open).
// Errors: "Result path no longer exists"; "Could not open item: {}".
Answer open_result(const std::string& path, bool reveal);

// The five lines of the diagnostics file, each ended by a line feed.
std::string diagnostics_text();

// Writes `diagnostics_text()` to "tarnwick-diagnostics.txt" (made free) in the existing folder
// `output_dir` and answers its path. Errors: "Invalid argument (os error 22)" for an empty
// `output_dir`, as the commands that create their folder answer; the system error text of the
// create, write or rename; "Could not find an available output file name" when even the
// last-resort name is taken.
Answer export_diagnostics(const std::string& output_dir);

}  // namespace tarnwick::backend::detail
