// Single-file compression: one PDF of a batch into its output folder, reported as one
// `CompressionResult`. Every problem becomes a failure record with an error code, so one bad
// file never stops a batch.
//
// Thread-safe: the workers of one batch run `compress_one` at the same time. They share the
// cancel flag (only read here) and `ReservedOutputs`, whose lock is held for the name search
// and nothing else; the engine runs without a lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "backend/command_channel.h"
#include "backend/guarded.h"
#include "base/result.h"
#include "engine/pdf_compress.h"

namespace tarnwick::backend::detail {

using pdf_compress::AdvancedCompressionSettings;
using pdf_compress::CancelFlag;
using pdf_compress::ImageCompressionStats;

// Whether the batch's flag is set; false for a batch without one.
inline bool cancel_requested(const CancelFlag& cancel) {
  return cancel && cancel->load(std::memory_order_acquire);
}

// The output paths that the inputs of one batch have claimed, and for each series of names
// (keyed by its first name) the number of the candidate to test next: every candidate before it
// was found taken, so a batch of many inputs of one name tests each name once. A path stays
// claimed after its file fails.
struct ReservedNames {
  std::set<std::filesystem::path> paths;
  std::map<std::filesystem::path, int> next;
};

// The batch's reservations behind one lock; a broken one fails every later reservation of the
// batch.
using ReservedOutputs = Guarded<ReservedNames>;

// One file's outcome; fields in their serialised order.
struct CompressionResult {
  std::string input_path;
  std::optional<std::string> output_path;
  uint64_t input_bytes = 0;
  std::optional<uint64_t> output_bytes;
  std::optional<double> saved_percent;
  bool success = false;
  std::optional<std::string> error;
  uint64_t images_processed = 0;
  std::optional<uint32_t> target_dpi;
  std::optional<std::string> strategy;
  std::optional<std::string> error_code;
  uint64_t duration_ms = 0;
  uint64_t images_seen = 0;
  uint64_t images_downsampled = 0;
  bool used_original = false;
};

// {"inputPath":..,"outputPath":..,"inputBytes":..,"outputBytes":..,"savedPercent":..,
//  "success":..,"error":..,"imagesProcessed":..,"targetDpi":..,"strategy":..,"errorCode":..,
//  "durationMs":..,"imagesSeen":..,"imagesDownsampled":..,"usedOriginal":..}
Json to_json(const CompressionResult& result);

// What a file's compression is asked to do besides its paths.
struct CompressOptions {
  std::string quality;
  std::optional<AdvancedCompressionSettings> custom;
  // Absent or empty means none; the engine decides.
  std::optional<std::string> password;
  bool preserve_encryption = false;
};

// The profile of the quality word (pdf_compress::profile_settings). Custom settings replace
// the word, with the resolution clamped to 72..400 and the quality
// to 35..100.
AdvancedCompressionSettings compression_profile(
    const std::string& quality, const std::optional<AdvancedCompressionSettings>& custom);

// The percentage saved, rounded to two decimals (halves away from zero); 0 for an empty input,
// negative when the output is larger.
double saved_percent(uint64_t input_bytes, uint64_t output_bytes);

// "black-white", "grayscale", "color", "no-images", "already-optimized" or "structure-only".
std::string strategy_word(const ImageCompressionStats& stats);

// The error code of a failure record: the error's own code word, except for a plain error and
// one with code processing_error, which are sorted into "permission_denied", "file_in_use",
// "disk_full", "out_of_memory" or "processing_error": by the system error number when the
// error carries one, else by the lower-cased wording of its message.
std::string error_code_of(const Error& error);

// The file at hand, as `failure_result` needs it.
struct FileStart {
  std::string input_text;
  uint64_t input_bytes = 0;
  std::chrono::steady_clock::time_point started;
};

// The failure record for an error: `error` is its message, `errorCode` from `error_code_of`,
// engine fields zero.
CompressionResult failure_result(const Error& error, const FileStart& file);

// The first free "{stem}-compressed.pdf" / "{stem}-compressed-{n}.pdf" (n = 2..9999) in
// `output_folder`, added to `reserved` (held locked by the caller). A candidate is taken when
// anything stands at it (a link too, dangling or not: outputs are never written through one) or
// it is already reserved; the search starts where the last one of the same series ended.
// Errors: "Invalid PDF file name" (no stem, or not valid UTF-8); "Could not find an available
// output file name".
Result<std::filesystem::path> reserve_output_name(const std::filesystem::path& output_folder,
                                                  const std::filesystem::path& input,
                                                  ReservedNames& reserved);

// Compresses `input` into a reserved name in `output_folder` through a pending output beside it
// (base/output_file.h), which is removed on every failure. The finished file takes the reserved
// name while nothing else stands there; when another program has taken it meanwhile, the next
// name the batch can reserve. A name too long for the folder fails before the work.
// Never fails as a whole; the failures are "Compression cancelled" (code cancelled), "Input is
// not a PDF file" (code invalid_pdf), "Cannot create output folder: {}", "Output reservation
// state is unavailable", those of `reserve_output_name`, "Could not finalize output: {}" with
// the system error text of a name too long, "Cannot reserve temporary output: {}", the engine's
// own, "The compression engine produced an empty file" and "Could not finalize output: {}".
// The input file is never written.
CompressionResult compress_one(const std::filesystem::path& input,
                               const std::filesystem::path& output_folder,
                               const CompressOptions& options, const CancelFlag& cancel,
                               ReservedOutputs& reserved);

}  // namespace tarnwick::backend::detail
