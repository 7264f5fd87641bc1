// The target-size search: a fixed ladder of increasingly aggressive settings, one candidate
// file per rung beside the output, stopping at the first that fits. Candidates are pending
// outputs: only the winner is ever given a name, and a failure leaves none of them behind.
#include <array>
#include <optional>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "engine/pdf_compress.h"

namespace tarnwick::pdf_compress {
namespace {

constexpr std::array<AdvancedCompressionSettings, 5> kLadder = {{
    {220, 88, false, false},
    {180, 80, true, false},
    {150, 72, true, true},
    {120, 62, true, true},
    {96, 50, true, true},
}};

// A rung's file stays a pending output until it wins: dropping it removes it.
struct Candidate {
  base::PendingOutput file;
  uint64_t bytes = 0;
  ImageCompressionStats stats;
};

// Runs rung `rung` into a fresh temporary beside `output` (the run replaces it whole).
Result<Candidate> run_rung(const std::filesystem::path& input, const std::filesystem::path& output,
                           size_t rung, const Password& password, bool preserve_encryption) {
  // Creating the candidate is the run's first write: it fails as writing the output does.
  auto file = base::PendingOutput::create(output);
  if (!file) return fail(file.error().with_context("无法写入 PDF："));
  auto stats = compress_pdf_images_with_options(input, file->path(), kLadder[rung], nullptr,
                                                password, preserve_encryption);
  if (!stats) return fail(stats.error());
  auto length = file->size();
  if (!length) return fail(length.error());
  return Candidate{std::move(*file), *length, *stats};
}

}  // namespace

Result<ImageCompressionStats> compress_to_target_size(const std::filesystem::path& input,
                                                      const std::filesystem::path& output,
                                                      uint64_t target_bytes,
                                                      const Password& password,
                                                      bool preserve_encryption) {
  if (target_bytes == 0)
    return fail(ErrorCode::invalid_target, "Target size must be greater than zero");
  if (auto same = base::refuse_input_as_output(input, output); !same) return fail(same.error());
  const std::filesystem::path folder = base::parent_folder(output).value_or(".");
  if (auto created = base::create_folder_all(folder); !created) return fail(created.error());

  std::optional<Candidate> best;
  for (size_t rung = 0; rung < kLadder.size(); ++rung) {
    auto candidate = run_rung(input, output, rung, password, preserve_encryption);
    if (!candidate) return fail(candidate.error());
    const bool fits = candidate->bytes <= target_bytes;
    if (!best || candidate->bytes < best->bytes) best = std::move(*candidate);
    if (fits) break;
  }
  if (!best) return fail(ErrorCode::processing_error, "No compression candidate was produced");
  if (auto settled = best->file.commit_replacing(output); !settled) return fail(settled.error());
  return best->stats;
}

}  // namespace tarnwick::pdf_compress
