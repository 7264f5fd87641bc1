// The command table: each name with the reading of its arguments (keys in reading order) and
// the function that does the work. Synchronous commands answer before `dispatch_command`
// returns; `compress_pdfs` and the updater's network commands answer from a task thread.
#include <array>
#include <exception>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "backend/async_runtime.h"
#include "backend/batch.h"
#include "backend/command_args.h"
#include "backend/command_channel.h"
#include "base/text.h"
#include "detail/folder_scan.h"
#include "detail/tool_commands.h"
#include "detail/update_commands.h"

namespace tarnwick::backend {
namespace {

using Text = std::string;
using Texts = std::vector<std::string>;
using Path = PathArg;
using Paths = PathListArg;
using Ranges = std::vector<std::vector<uint32_t>>;
using Pages = std::vector<uint32_t>;
template <class T>
using Opt = std::optional<T>;

// Reads the keys in order and hands the values to `work`; the first unreadable key answers
// with its argument error and `work` does not run.
template <class... Kind, class Work>
Answer with_args(const Call& call, const std::array<std::string_view, sizeof...(Kind)>& keys,
                 Work&& work) {
  auto args = read_arguments<Kind...>(call.name, call.args, keys);
  if (!args) return fail(args.error());
  return std::apply(std::forward<Work>(work), std::move(*args));
}

// Texts travel to the page as JSON strings, which must be valid UTF-8; engine and system texts
// may embed file names that are not.
Answer valid_text(Answer answer) {
  if (!answer) return fail(base::lossy_utf8(answer.error()));
  return answer;
}

// Runs a command's work; an exception (out of memory, a library fault) becomes its answer
// rather than ending the process.
template <class Work>
Answer answer_guarded(const std::string& name, Work&& work) {
  try {
    return valid_text(std::forward<Work>(work)());
  } catch (const std::exception& error) {
    return fail(base::lossy_utf8(fmt::format("{} failed: {}", name, error.what())));
  } catch (...) {
    return fail(fmt::format("{} failed", name));
  }
}

void answer(const Call& call, Answer value) {
  if (call.reply) call.reply(std::move(value));
}

template <Answer (*Run)(const Call&)>
void run_sync(Call call) {
  answer(call, answer_guarded(call.name, [&] { return Run(call); }));
}

// The batch runs on a task thread of its own and answers from there.
template <Answer (*Run)(const Call&)>
void run_in_task(Call call) {
  const auto reply = call.reply;
  auto started = async_runtime::spawn([call = std::move(call)] {
    answer(call, answer_guarded(call.name, [&] { return Run(call); }));
  });
  if (!started && reply) reply(fail(started.error().with_context("Compression task failed: ")));
}

// ---- argument reading, one function per command ----

Answer startup_files_command(const Call& call) {
  Json list = Json::array();
  if (call.app != nullptr) {
    for (const auto& file : startup_files(call.app->arguments)) list.push_back(file);
  }
  return list;
}

Answer inspect_files_command(const Call& call) {
  return with_args<Paths>(call, {"paths"},
                          [](const Texts& paths) -> Answer { return inspect_files(paths); });
}

Answer scan_pdf_folder_command(const Call& call) {
  return with_args<Path, bool>(call, {"path", "recursive"},
                               [](const Text& path, bool recursive) -> Answer {
                                 auto found = scan_pdf_folder(path, recursive);
                                 if (!found) return fail(found.error());
                                 Json list = Json::array();
                                 for (const auto& pdf : *found) list.push_back(to_json(pdf));
                                 return list;
                               });
}

Answer compress_pdfs_command(const Call& call) {
  return with_args<Paths, Path, Text, Opt<AdvancedCompressionSettings>, Opt<Text>, bool,
                   Opt<TextMap>, Opt<Path>, bool>(
      call,
      {"paths", "outputDir", "quality", "advancedSettings", "password", "preserveEncryption",
       "filePasswords", "inputRoot", "preserveStructure"},
      [&](auto&&... values) {
        const BatchRequest request{std::move(values)...};
        return compress_pdfs(request, call.window, call.control);
      });
}

Answer cancel_compression_command(const Call& call) {
  return Json(cancel_compression(call.control));
}

Answer compress_pdf_to_target_command(const Call& call) {
  return with_args<Path, Path, double, Opt<Text>, bool>(
      call, {"path", "outputDir", "targetMb", "password", "preserveEncryption"},
      compress_pdf_to_target);
}

Answer open_result_command(const Call& call) {
  return with_args<Path, bool>(call, {"path", "reveal"}, open_result);
}

Answer pdf_page_count_command(const Call& call) {
  return with_args<Path, Opt<Text>>(call, {"path", "password"}, pdf_page_count);
}

Answer pdf_page_previews_command(const Call& call) {
  return with_args<Path, Opt<Text>, Opt<uint64_t>>(call, {"path", "password", "limit"},
                                                   pdf_page_previews);
}

Answer merge_pdfs_command(const Call& call) {
  return with_args<Paths, Path, Opt<Text>, Opt<TextMap>>(
      call, {"paths", "outputDir", "filename", "passwords"}, merge_pdfs);
}

Answer split_pdf_command(const Call& call) {
  return with_args<Path, Path, Ranges, Opt<Text>>(call, {"path", "outputDir", "ranges", "password"},
                                                  split_pdf);
}

Answer organize_pdf_command(const Call& call) {
  return with_args<Path, Path, Pages, Opt<PageRotations>, Opt<Text>>(
      call, {"path", "outputDir", "pages", "rotations", "password"}, organize_pdf);
}

Answer watermark_pdf_command(const Call& call) {
  return with_args<Path, Path, Text, Opt<Text>>(call, {"path", "outputDir", "text", "password"},
                                                watermark_pdf);
}

Answer number_pdf_pages_command(const Call& call) {
  return with_args<Path, Path, Opt<Text>>(call, {"path", "outputDir", "password"},
                                          number_pdf_pages);
}

Answer convert_images_to_pdf_command(const Call& call) {
  return with_args<Paths, Path, Opt<Text>>(call, {"paths", "outputDir", "filename"},
                                           convert_images_to_pdf);
}

Answer export_scanned_pdf_pages_command(const Call& call) {
  return with_args<Path, Path, Opt<Text>>(call, {"path", "outputDir", "password"},
                                          export_scanned_pdf_pages);
}

Answer analyze_pdf_command(const Call& call) {
  return with_args<Path, Opt<Text>>(call, {"path", "password"}, analyze_pdf);
}

Answer sanitize_pdf_command(const Call& call) {
  return with_args<Path, Path, Opt<Text>>(call, {"path", "outputDir", "password"}, sanitize_pdf);
}

Answer export_diagnostics_command(const Call& call) {
  return with_args<Path>(call, {"outputDir"}, export_diagnostics);
}

struct Command {
  std::string_view name;
  void (*run)(Call);
};

// Names compare as whole byte strings (string_view equality tests the length first).
constexpr std::array<Command, 23> kCommands = {{
    {"startup_files", run_sync<startup_files_command>},
    {"inspect_files", run_sync<inspect_files_command>},
    {"scan_pdf_folder", run_sync<scan_pdf_folder_command>},
    {"compress_pdfs", run_in_task<compress_pdfs_command>},
    {"cancel_compression", run_sync<cancel_compression_command>},
    {"compress_pdf_to_target", run_sync<compress_pdf_to_target_command>},
    {"open_result", run_sync<open_result_command>},
    {"pdf_page_count", run_sync<pdf_page_count_command>},
    {"pdf_page_previews", run_sync<pdf_page_previews_command>},
    {"merge_pdfs", run_sync<merge_pdfs_command>},
    {"split_pdf", run_sync<split_pdf_command>},
    {"organize_pdf", run_sync<organize_pdf_command>},
    {"watermark_pdf", run_sync<watermark_pdf_command>},
    {"number_pdf_pages", run_sync<number_pdf_pages_command>},
    {"convert_images_to_pdf", run_sync<convert_images_to_pdf_command>},
    {"export_scanned_pdf_pages", run_sync<export_scanned_pdf_pages_command>},
    {"analyze_pdf", run_sync<analyze_pdf_command>},
    {"sanitize_pdf", run_sync<sanitize_pdf_command>},
    {"export_diagnostics", run_sync<export_diagnostics_command>},
    // The updater reads its own arguments and chooses its own threads.
    {"check_for_update", check_for_update},
    {"download_update", download_update},
    {"install_update", install_update},
    {"open_update_download", open_update_download},
}};

}  // namespace

bool dispatch_command(Call call) {
  for (const Command& command : kCommands) {
    if (command.name == call.name) {
      command.run(std::move(call));
      return true;
    }
  }
  return false;
}

std::string command_not_found(const std::string& name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace tarnwick::backend
