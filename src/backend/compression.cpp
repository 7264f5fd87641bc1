/*
 * Compresses one PDF into an output folder and reports the outcome as a `CompressionResult` and
 * its JSON form. `compress_one` checks the input and reserves a unique output name in the batch's
 * shared `ReservedOutputs`. `compress_into` then runs the engine into a temporary file and commits
 * it under the first free name. Failures become results whose code comes from an explicit error
 * code, else the system error number, else the message's wording.
 */
#include "detail/compression.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/output_names.h"
#include "detail/unicode_text.h"

namespace tarnwick::backend::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLastNumberedCandidate = 9999;

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

uint64_t elapsed_ms(Clock::time_point started) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

// Two lowercase phrases, and the code given to a message that contains either one.
struct ErrorClass {
  std::array<const char*, 2> wordings;
  const char* code;
};

// For errors that carry no system error number, in test order.
constexpr std::array<ErrorClass, 4> kErrorClasses = {{
    {{"permission denied", "access is denied"}, "permission_denied"},
    {{"being used", "in use"}, "file_in_use"},
    {{"no space", "disk full"}, "disk_full"},
    {{"memory", "allocation"}, "out_of_memory"},
}};

// Any other number, including 0, gives "processing_error".
const char* class_of_system_error(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "permission_denied";
    case EBUSY:
    case ETXTBSY:
      return "file_in_use";
    case ENOSPC:
    case EDQUOT:
      return "disk_full";
    case ENOMEM:
      return "out_of_memory";
    default:
      return "processing_error";
  }
}

const char* class_of_wording(const std::string& message) {
  const std::string lower = unicode_lower(message);
  // Matching runs on the lowercased message and the first matching row wins, so "file in use, no
  // space left" is classed file_in_use.
  for (const ErrorClass& error_class : kErrorClasses) {
    for (const char* wording : error_class.wordings) {
      if (lower.find(wording) != std::string::npos) return error_class.code;
    }
  }
  return "processing_error";
}

Error cancelled_error() { return Error(ErrorCode::cancelled, "Compression cancelled"); }

CompressionResult success_result(const FileStart& file, const std::filesystem::path& output,
                                 uint64_t output_bytes, const AdvancedCompressionSettings& settings,
                                 const ImageCompressionStats& stats) {
  CompressionResult result;
  result.input_path = file.input_text;
  result.output_path = base::path_text(output);
  result.input_bytes = file.input_bytes;
  result.output_bytes = output_bytes;
  result.saved_percent = saved_percent(file.input_bytes, output_bytes);
  result.success = true;
  result.images_processed = stats.images_processed;
  result.target_dpi = settings.target_dpi;
  result.strategy = strategy_word(stats);
  result.images_seen = stats.images_seen;
  result.images_downsampled = stats.images_downsampled;
  result.used_original = stats.used_original;
  result.duration_ms = elapsed_ms(file.started);
  return result;
}

Error finalize_error(const Error& error) {
  return error.with_context("Could not finalize output: ");
}

// Reserves the next name of the input's series under the batch's lock.
Result<std::filesystem::path> reserve_locked(ReservedOutputs& reserved,
                                             const std::filesystem::path& output_folder,
                                             const std::filesystem::path& input) {
  // The lambda does not run when the state is unusable, so the result waits in an optional that is
  // read only after `with` reports success.
  std::optional<Result<std::filesystem::path>> output;
  const bool usable = reserved.with(
      [&](ReservedNames& names) { output = reserve_output_name(output_folder, input, names); });
  if (!usable) return fail("Output reservation state is unavailable");
  return std::move(*output);
}

// Where a finished file goes: the reserved name, then, should another program have taken it
// while the file was made, the names the batch reserves next. Reservation failures are kept for
// the record.
struct FinalNames {
  ReservedOutputs& reserved;
  const std::filesystem::path& output_folder;
  const std::filesystem::path& input;
  const std::filesystem::path& output;
  std::optional<Error> failure;

  // Index 0 is the name reserved before compression; each later index reserves a fresh name under
  // the lock. A reservation failure is stored in `failure` and ends the series with nullopt.
  base::NameSeries series() {
    return [this](int index) -> std::optional<std::filesystem::path> {
      if (index == 0) return output;
      auto next = reserve_locked(reserved, output_folder, input);
      if (next) return *next;
      failure = next.error();
      return std::nullopt;
    };
  }
};

// Steps from the temporary file on: the engine writes it, it is checked and given the first
// free name of `names`.
CompressionResult compress_into(const std::filesystem::path& input, FinalNames& names,
                                const CompressOptions& options, const CancelFlag& cancel,
                                const FileStart& file) {
  const auto settings = compression_profile(options.quality, options.custom);
  auto temporary = base::PendingOutput::create_for_free_name(names.output);
  if (!temporary) {
    return failure_result(temporary.error().with_context("Cannot reserve temporary output: "),
                          file);
  }
  auto stats = pdf_compress::compress_pdf_images_with_options(
      input, temporary->path(), settings, cancel, options.password, options.preserve_encryption);
  if (!stats) return failure_result(stats.error(), file);
  // An unreadable size or a zero-byte file is reported as a failure instead of being committed.
  const auto size = temporary->size();
  if (!size || *size == 0) {
    return failure_result(Error("The compression engine produced an empty file"), file);
  }
  // Cancellation is checked again after the engine returns, so a request that arrives mid-file
  // keeps the output from being committed.
  if (cancel_requested(cancel)) return failure_result(cancelled_error(), file);
  auto placed = temporary->commit_first_free(names.series(), kNoFreeOutputName);
  if (!placed) {
    // A reservation failure during the series is reported in preference to the commit error it led
    // to. System errors get the finalize prefix; others pass unchanged.
    if (names.failure) return failure_result(*names.failure, file);
    if (placed.error().is_system()) return failure_result(finalize_error(placed.error()), file);
    return failure_result(placed.error(), file);
  }
  return success_result(file, *placed, *size, settings, *stats);
}

}  // namespace

// Absent optional fields become JSON null, so the object always carries all fifteen keys.
Json to_json(const CompressionResult& result) {
  return Json{
      {"inputPath", result.input_path},
      {"outputPath", or_null(result.output_path)},
      {"inputBytes", result.input_bytes},
      {"outputBytes", or_null(result.output_bytes)},
      {"savedPercent", or_null(result.saved_percent)},
      {"success", result.success},
      {"error", or_null(result.error)},
      {"imagesProcessed", result.images_processed},
      {"targetDpi", or_null(result.target_dpi)},
      {"strategy", or_null(result.strategy)},
      {"errorCode", or_null(result.error_code)},
      {"durationMs", result.duration_ms},
      {"imagesSeen", result.images_seen},
      {"imagesDownsampled", result.images_downsampled},
      {"usedOriginal", result.used_original},
  };
}

AdvancedCompressionSettings compression_profile(
    const std::string& quality, const std::optional<AdvancedCompressionSettings>& custom) {
  if (custom) {
    AdvancedCompressionSettings settings = *custom;
    // Only custom values are clamped: a DPI of 600 becomes 400, and a JPEG quality of 10 becomes
    // 35.
    settings.target_dpi = std::clamp<uint32_t>(settings.target_dpi, 72, 400);
    settings.jpeg_quality = std::clamp<uint8_t>(settings.jpeg_quality, 35, 100);
    return settings;
  }
  return pdf_compress::profile_settings(quality);
}

double saved_percent(uint64_t input_bytes, uint64_t output_bytes) {
  // An empty input gives 0 instead of dividing by zero.
  if (input_bytes == 0) return 0;
  const double ratio = static_cast<double>(output_bytes) / static_cast<double>(input_bytes);
  // Example: 3000 bytes in and 1000 out give 66.666..., which times 100 is 6666.67, rounds to 6667
  // and divides to 66.67. A larger output gives a negative percent.
  double x = (1.0 - ratio) * 100.0;
  x = x * 100.0;
  return std::round(x) / 100.0;
}

std::string strategy_word(const ImageCompressionStats& stats) {
  // Checks run from the strongest conversion down, so a single black-and-white image names the
  // strategy even when others became grayscale.
  if (stats.images_black_white > 0) return "black-white";
  if (stats.images_grayscale > 0) return "grayscale";
  if (stats.images_processed > 0) return "color";
  if (stats.images_seen == 0) return "no-images";
  if (stats.used_original) return "already-optimized";
  return "structure-only";
}

std::string error_code_of(const Error& error) {
  // Any specific code is reported as its own word; only none and processing_error fall through to
  // the system number and then the wording.
  if (!error.is(ErrorCode::none) && !error.is(ErrorCode::processing_error)) {
    return std::string(code_word(error.code()));
  }
  if (error.is_system()) return class_of_system_error(error.os_error());
  return class_of_wording(error.message());
}

CompressionResult failure_result(const Error& error, const FileStart& file) {
  CompressionResult result;
  result.input_path = file.input_text;
  result.input_bytes = file.input_bytes;
  // Engine and system texts may carry file names that are not valid UTF-8.
  result.error = base::lossy_utf8(error.message());
  result.error_code = error_code_of(error);
  result.duration_ms = elapsed_ms(file.started);
  return result;
}

Result<std::filesystem::path> reserve_output_name(const std::filesystem::path& output_folder,
                                                  const std::filesystem::path& input,
                                                  ReservedNames& reserved) {
  const auto stem = base::file_stem(input);
  // A missing stem, or one that is not valid UTF-8, is refused before any name is built.
  if (!stem || !base::is_valid_utf8(*stem)) return fail("Invalid PDF file name");
  const base::NameSeries names = base::numbered_series(
      output_folder / fmt::format("{}-compressed.pdf", *stem),
      [&](int n) { return output_folder / fmt::format("{}-compressed-{}.pdf", *stem, n); },
      kLastNumberedCandidate);
  // The counter is keyed by the series' first name, so inputs sharing a stem and output folder
  // share it, and each search resumes where the last ended.
  int& next = reserved.next[*names(0)];
  const auto index = base::first_free_index(names, next, [&](const std::filesystem::path& name) {
    return reserved.paths.contains(name);
  });
  if (!index) {
    next = kLastNumberedCandidate;  // the end of the series: later searches end at once
    return fail(kNoFreeOutputName);
  }
  // E.g. when index 0 is taken, `next` becomes 1, so the next input with this stem starts
  // searching at 1.
  next = *index + 1;
  std::filesystem::path output = *names(*index);
  reserved.paths.insert(output);
  return output;
}

CompressionResult compress_one(const std::filesystem::path& input,
                               const std::filesystem::path& output_folder,
                               const CompressOptions& options, const CancelFlag& cancel,
                               ReservedOutputs& reserved) {
  // The size is recorded before any check, 0 when unreadable, so even a refused input reports its
  // length.
  FileStart file{base::path_text(input), 0, Clock::now()};
  file.input_bytes = base::file_length(input).value_or(0);
  // Checks run in order: cancellation, input kind, folder creation, name reservation, then name
  // length. Each failure returns a result, not an error.
  if (cancel_requested(cancel)) return failure_result(cancelled_error(), file);
  if (!base::is_regular_file(input) || !base::has_pdf_extension(input)) {
    return failure_result(Error(ErrorCode::invalid_pdf, "Input is not a PDF file"), file);
  }
  if (auto created = base::create_folder_all(output_folder); !created) {
    return failure_result(created.error().with_context("Cannot create output folder: "), file);
  }
  const auto output = reserve_locked(reserved, output_folder, input);
  if (!output) return failure_result(output.error(), file);
  if (auto fits = base::check_name_length(*output); !fits) {
    return failure_result(finalize_error(fits.error()), file);
  }
  // The reserved name travels with the batch's state, so `compress_into` can reserve further names
  // if the first is taken at commit time.
  FinalNames names{reserved, output_folder, input, *output, std::nullopt};
  return compress_into(input, names, options, cancel, file);
}

}  // namespace tarnwick::backend::detail
