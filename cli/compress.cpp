// The "compress" subcommand: one PDF recompressed under a quality profile.
#include <iostream>

#include <fmt/format.h>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "cli.h"
#include "engine/pdf_compress.h"

namespace tarnwick::cli {
Status compress(const std::string& input, const std::string& output, const std::string& profile) {
  // Checked before any folder is created, so a refused command leaves nothing behind.
  if (auto same = base::refuse_input_as_output(input, output); !same) return same;
  // Only an output with a parent folder gets one created, and a creation failure ends the command.
  if (auto parent = base::parent_folder(output)) {
    if (auto created = base::create_folder_all(*parent); !created) return created;
  }
  auto stats =
      pdf_compress::compress_pdf_images(input, output, pdf_compress::profile_settings(profile));
  if (!stats) return fail(stats.error());
  // Flushed at once because watch calls this once per file, and each result line should appear as
  // that file finishes.
  std::cout << fmt::format("{} -> {} (images {}/{}, downsampled {})\n", base::terminal_text(input),
                           base::terminal_text(output), stats->images_processed, stats->images_seen,
                           stats->images_downsampled)
            << std::flush;
  return {};
}

}  // namespace tarnwick::cli
