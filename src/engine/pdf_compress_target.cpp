// The target-size search: a fixed ladder of increasingly aggressive settings, one candidate
// file per rung beside the output, stopping at the first that fits.
#include <unistd.h>

#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "engine/pdf_compress.h"

namespace pdf_compress {
namespace {

constexpr std::array<AdvancedCompressionSettings, 5> kLadder = {{
    {220, 88, false, false},
    {180, 80, true, false},
    {150, 72, true, true},
    {120, 62, true, true},
    {96, 50, true, true},
}};

struct Candidate {
  std::filesystem::path path;
  uint64_t bytes = 0;
  ImageCompressionStats stats;
};

std::filesystem::path candidate_path(const std::filesystem::path& output, size_t rung) {
  return base::with_extension(output, fmt::format("target-{}.part", rung));
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(base::last_system_error_text());
  return {};
}

// Gives the best candidate the output's name: a rename, or else a copy and a removal.
Status settle(const Candidate& best, const std::filesystem::path& output) {
  if (base::rename_over(best.path, output)) return {};
  Status moved = base::copy_file_over(best.path, output);
  if (moved) moved = remove_file(best.path);
  if (!moved) base::remove_quietly(best.path);
  return moved;
}

}  // namespace

Result<ImageCompressionStats> compress_to_target_size(const std::filesystem::path& input,
                                                      const std::filesystem::path& output,
                                                      uint64_t target_bytes,
                                                      const Password& password,
                                                      bool preserve_encryption) {
  if (target_bytes == 0) return fail("invalid_target|Target size must be greater than zero");
  const std::filesystem::path folder = base::parent_folder(output).value_or(".");
  if (auto created = base::create_folder_all(folder); !created) return fail(created.error());

  std::optional<Candidate> best;
  for (size_t rung = 0; rung < kLadder.size(); ++rung) {
    Candidate candidate;
    candidate.path = candidate_path(output, rung);
    auto stats = compress_pdf_images_with_options(input, candidate.path, kLadder[rung], nullptr,
                                                  password, preserve_encryption);
    if (!stats) return fail(stats.error());
    auto length = base::file_length(candidate.path);
    if (!length) return fail(length.error());
    candidate.bytes = *length;
    candidate.stats = *stats;
    const bool fits = candidate.bytes <= target_bytes;
    if (!best || candidate.bytes < best->bytes) {
      if (best) base::remove_quietly(best->path);
      best = std::move(candidate);
    } else {
      base::remove_quietly(candidate.path);
    }
    if (fits) break;
  }
  if (!best) return fail("processing_error|No compression candidate was produced");
  if (auto settled = settle(*best, output); !settled) return fail(settled.error());
  return best->stats;
}

}  // namespace pdf_compress
