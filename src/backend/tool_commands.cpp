#include "detail/tool_commands.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/output_names.h"
#include "detail/platform.h"
#include "detail/unicode_text.h"
#include "engine/pdf_compress.h"
#include "engine/pdf_records_json.h"
#include "engine/pdf_tools.h"

namespace tarnwick::backend::detail {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDefaultPreviewLimit = 80;
constexpr double kBytesPerMebibyte = 1048576.0;

#if defined(__APPLE__)
constexpr const char* kBuildOs = "macos";
#elif defined(__linux__)
constexpr const char* kBuildOs = "linux";
#elif defined(_WIN32)
constexpr const char* kBuildOs = "windows";
#else
constexpr const char* kBuildOs = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kBuildArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kBuildArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kBuildArch = "x86";
#else
constexpr const char* kBuildArch = "unknown";
#endif

Json path_json(const fs::path& path) { return base::path_text(path); }

Json path_list_json(const std::vector<fs::path>& paths) {
  Json list = Json::array();
  for (const fs::path& path : paths) list.push_back(path_json(path));
  return list;
}

// Writes one file under `name` made free in `output_dir`, which is created first. `produce`
// writes the whole file at a temporary path beside it; only a finished file takes a name, the
// first of the numbered series that is free at that moment, so no existing file (an input
// included) is ever replaced, not even one that appeared while the file was being made. A
// name that is taken (a link or a pipe too) or too long is known before `produce` runs.
// Errors: the folder creation's system error text; that of a name too long; `produce`'s own;
// the system error text of the temporary or the rename; "Could not find an available output
// file name".
Answer write_fresh(const std::string& output_dir, const std::string& name,
                   const std::function<Status(const fs::path&)>& produce) {
  if (auto created = base::create_folder_all(output_dir); !created) return fail(created.error());
  const base::NameSeries names = base::numbered_names(output_dir, name);
  const fs::path wanted = *names(0);
  if (auto parent = base::parent_folder(wanted)) {
    if (auto created = base::create_folder_all(*parent); !created) return fail(created.error());
  }
  if (auto ready = base::check_free_name(names, kNoFreeOutputName); !ready)
    return fail(ready.error());
  auto staged = base::PendingOutput::create_for_free_name(wanted);
  if (!staged) return fail(staged.error());
  if (auto done = produce(staged->path()); !done) return fail(done.error());
  auto placed = staged->commit_first_free(names, kNoFreeOutputName);
  if (!placed) return fail(placed.error());
  return path_json(*placed);
}

// Runs a tool that writes one PDF named after the input's stem and the suffix.
Answer write_one_pdf(const std::string& path, const std::string& output_dir,
                     const std::string& suffix,
                     const std::function<Status(const fs::path&)>& tool) {
  return write_fresh(output_dir, output_stem(path) + suffix, tool);
}

}  // namespace

Password input_password(const std::string& input, const std::optional<TextMap>& passwords,
                        const Password& otherwise) {
  if (!passwords) return otherwise;
  const auto found = passwords->find(input);
  return found != passwords->end() ? Password(found->second) : otherwise;
}

std::vector<Password> input_passwords(const std::vector<std::string>& inputs,
                                      const std::optional<TextMap>& passwords) {
  std::vector<Password> list;
  list.reserve(inputs.size());
  for (const std::string& input : inputs) {
    list.push_back(input_password(input, passwords, std::nullopt));
  }
  return list;
}

Result<std::string> output_file_name(const OptionalText& filename, const std::string& fallback) {
  if (!filename || base::is_unicode_blank(*filename)) return fallback;
  const std::string& name = *filename;
  // Joined to the output folder, any of these would name a file outside it (or the folder).
  const bool escapes = name == "." || name == ".." ||
                       name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
  if (escapes) return fail("Invalid file name: use a plain name without folders");
  return name;
}

Result<uint64_t> target_bytes(double target_mb) {
  if (!std::isfinite(target_mb) || target_mb < 0.1 || target_mb > 10240) {
    return fail(ErrorCode::invalid_target, "Target size must be between 0.1 MB and 10 GB");
  }
  return static_cast<uint64_t>(target_mb * kBytesPerMebibyte);
}

Answer pdf_page_count(const std::string& path, const Password& password) {
  auto count = pdf_tools::page_count(path, password);
  if (!count) return fail(count.error());
  return Json(*count);
}

Answer pdf_page_previews(const std::string& path, const Password& password,
                         std::optional<uint64_t> limit) {
  auto previews = pdf_tools::page_previews(path, password, limit.value_or(kDefaultPreviewLimit));
  if (!previews) return fail(previews.error());
  Json list = Json::array();
  for (const auto& preview : *previews) list.push_back(pdf_tools::to_json(preview));
  return list;
}

Answer merge_pdfs(const std::vector<std::string>& paths, const std::string& output_dir,
                  const OptionalText& filename, const std::optional<TextMap>& passwords) {
  auto name = output_file_name(filename, "merged.pdf");
  if (!name) return fail(name.error());
  const std::vector<fs::path> inputs(paths.begin(), paths.end());
  return write_fresh(output_dir, *name, [&](const fs::path& output) {
    return pdf_tools::merge(inputs, output, input_passwords(paths, passwords));
  });
}

Answer split_pdf(const std::string& path, const std::string& output_dir,
                 const std::vector<std::vector<uint32_t>>& ranges, const Password& password) {
  auto parts = pdf_tools::split(path, output_dir, ranges, password);
  if (!parts) return fail(parts.error());
  return path_list_json(*parts);
}

Answer organize_pdf(const std::string& path, const std::string& output_dir,
                    const std::vector<uint32_t>& pages,
                    const std::optional<PageRotations>& rotations, const Password& password) {
  const std::map<uint32_t, int32_t> angles =
      rotations ? rotations->angles : std::map<uint32_t, int32_t>{};
  return write_one_pdf(path, output_dir, "-organized.pdf", [&](const fs::path& output) {
    return pdf_tools::select_pages_with_rotations(path, output, pages, angles, password);
  });
}

Answer watermark_pdf(const std::string& path, const std::string& output_dir,
                     const std::string& text, const Password& password) {
  return write_one_pdf(path, output_dir, "-watermarked.pdf", [&](const fs::path& output) {
    return pdf_tools::add_text_watermark(path, output, text, password);
  });
}

Answer number_pdf_pages(const std::string& path, const std::string& output_dir,
                        const Password& password) {
  return write_one_pdf(path, output_dir, "-numbered.pdf", [&](const fs::path& output) {
    return pdf_tools::add_page_numbers(path, output, password);
  });
}

Answer convert_images_to_pdf(const std::vector<std::string>& paths, const std::string& output_dir,
                             const OptionalText& filename) {
  auto name = output_file_name(filename, "images.pdf");
  if (!name) return fail(name.error());
  const std::vector<fs::path> images(paths.begin(), paths.end());
  return write_fresh(output_dir, *name, [&](const fs::path& output) {
    return pdf_tools::images_to_pdf(images, output);
  });
}

Answer export_scanned_pdf_pages(const std::string& path, const std::string& output_dir,
                                const Password& password) {
  auto images = pdf_tools::export_scanned_pages(path, output_dir, password);
  if (!images) return fail(images.error());
  return path_list_json(*images);
}

Answer analyze_pdf(const std::string& path, const Password& password) {
  auto analysis = pdf_tools::analyze(path, password);
  if (!analysis) return fail(analysis.error());
  return pdf_tools::to_json(*analysis);
}

Answer sanitize_pdf(const std::string& path, const std::string& output_dir,
                    const Password& password) {
  return write_one_pdf(path, output_dir, "-private.pdf", [&](const fs::path& output) {
    return pdf_tools::sanitize(path, output, password);
  });
}

Answer compress_pdf_to_target(const std::string& path, const std::string& output_dir,
                              double target_mb, const Password& password,
                              bool preserve_encryption) {
  auto bytes = target_bytes(target_mb);
  if (!bytes) return fail(bytes.error());
  return write_one_pdf(path, output_dir, "-target.pdf", [&](const fs::path& output) -> Status {
    auto stats =
        pdf_compress::compress_to_target_size(path, output, *bytes, password, preserve_encryption);
    if (!stats) return fail(stats.error());
    return {};
  });
}

Answer open_result(const std::string& path, bool reveal) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) return fail("Result path no longer exists");
  if (auto opened = platform::open(canonical.string(), reveal); !opened) {
    return fail(opened.error());
  }
  return Json(nullptr);
}

std::string diagnostics_text() {
  return std::string("Tarnwick diagnostics\n") + "version=" + TARNWICK_VERSION_TEXT + "\n" +
         "os=" + kBuildOs + "\n" + "arch=" + kBuildArch + "\n" +
         "privacy=No PDF content or file paths included\n";
}

Answer export_diagnostics(const std::string& output_dir) {
  // An empty path would name the program's current folder; the commands that create their
  // folder refuse it as an invalid argument, and so does this one.
  if (output_dir.empty()) return fail(Error::system(EINVAL));
  // The folder is not created: a missing one is the user's mistake to hear about.
  const base::NameSeries names = base::numbered_names(output_dir, "tarnwick-diagnostics.txt");
  if (auto ready = base::check_free_name(names, kNoFreeOutputName); !ready)
    return fail(ready.error());
  auto file = base::PendingOutput::create_for_free_name(*names(0));
  if (!file) return fail(file.error());
  if (auto written = file->write(diagnostics_text()); !written) return fail(written.error());
  auto placed = file->commit_first_free(names, kNoFreeOutputName);
  if (!placed) return fail(placed.error());
  return path_json(*placed);
}

}  // namespace tarnwick::backend::detail
