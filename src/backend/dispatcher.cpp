// The command table and the dispatch. Each command is one record below: its name, its mode, its
// keys with their kinds in reading order (`Args`), and its work on the values read, which it
// asks for by key. The table lists the records; everything else (the reading, the answer, the
// task of an asynchronous command, the description the page is checked against) follows from
// them.
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "backend/command_channel.h"
#include "base/text.h"
#include "detail/async_runtime.h"
#include "detail/batch.h"
#include "detail/command_args.h"
#include "detail/command_table.h"
#include "detail/folder_scan.h"
#include "detail/tool_commands.h"
#include "detail/update_commands.h"

namespace tarnwick::backend::detail {
namespace {

using Text = std::string;
using Path = PathArg;
using Paths = PathListArg;
using Ranges = std::vector<std::vector<uint32_t>>;
using Pages = std::vector<uint32_t>;
template <class T>
using Opt = std::optional<T>;

// ---- the commands ----

struct StartupFiles {
  // The name is what `find_command` matches a call's name against, byte for byte, and what
  // argument errors quote as the command.
  static constexpr std::string_view name = "startup_files";
  // `run` reads this at compile time: `sync` answers before dispatch returns, `async` hands the
  // whole call, argument reading included, to a task of the async runtime.
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<>;
  // Without an application handle the answer is an empty list; otherwise `startup_files` skips the
  // program's own path and keeps only arguments that are valid UTF-8, name a regular file and end
  // in ".pdf" in any letter case.
  static Answer work(Args&, const Call& call) {
    Json list = Json::array();
    if (call.app != nullptr) {
      for (const auto& file : startup_files(call.app->arguments)) list.push_back(file);
    }
    return list;
  }
};

struct InspectFiles {
  static constexpr std::string_view name = "inspect_files";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"paths", Paths>>;
  // The answer maps each path to its length in bytes, 0 where the length cannot be read; a
  // repeated path keeps only its first entry.
  static Answer work(Args& a, const Call&) { return inspect_files(arg<"paths">(a)); }
};

struct ScanPdfFolder {
  static constexpr std::string_view name = "scan_pdf_folder";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"recursive", bool>>;
  // The scan's error is answered as it is; on success the list comes sorted by lower-cased
  // relative path, with equal keys in the order found.
  static Answer work(Args& a, const Call&) {
    auto found = scan_pdf_folder(arg<"path">(a), arg<"recursive">(a));
    if (!found) return fail(found.error());
    Json list = Json::array();
    for (const auto& pdf : *found) list.push_back(to_json(pdf));
    return list;
  }
};

struct CompressPdfs {
  static constexpr std::string_view name = "compress_pdfs";
  // Only the text for a task that cannot start is its own; when the work throws, the default
  // applies, e.g. a std::exception "x" answers "compress_pdfs failed: x".
  static constexpr CommandMode mode = CommandMode::async;
  // When the batch's task cannot start.
  static constexpr std::string_view unstarted_lead = "Compression task failed: ";
  using Args = Arguments<Key<"paths", Paths>, Key<"outputDir", Path>, Key<"quality", Text>,
                         Key<"advancedSettings", Opt<AdvancedCompressionSettings>>,
                         Key<"password", Opt<Text>>, Key<"preserveEncryption", bool>,
                         Key<"filePasswords", Opt<TextMap>>, Key<"inputRoot", Opt<Path>>,
                         Key<"preserveStructure", bool>>;
  // The read values are moved out, since `work` is their last use inside `read_and_work`;
  // `advancedSettings` is copied.
  static Answer work(Args& a, const Call& call) {
    const BatchRequest request{
        .paths = std::move(arg<"paths">(a)),
        .output_dir = std::move(arg<"outputDir">(a)),
        .quality = std::move(arg<"quality">(a)),
        .advanced_settings = arg<"advancedSettings">(a),
        .password = std::move(arg<"password">(a)),
        .preserve_encryption = arg<"preserveEncryption">(a),
        .file_passwords = std::move(arg<"filePasswords">(a)),
        .input_root = std::move(arg<"inputRoot">(a)),
        .preserve_structure = arg<"preserveStructure">(a),
    };
    return compress_pdfs(request, call.window, call.control);
  }
};

struct CancelCompression {
  static constexpr std::string_view name = "cancel_compression";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<>;
  // The result of `cancel_compression` is wrapped as a JSON value.
  static Answer work(Args&, const Call& call) { return Json(cancel_compression(call.control)); }
};

struct CompressPdfToTarget {
  static constexpr std::string_view name = "compress_pdf_to_target";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"targetMb", double>,
                         Key<"password", Opt<Text>>, Key<"preserveEncryption", bool>>;
  static Answer work(Args& a, const Call&) {
    return compress_pdf_to_target(arg<"path">(a), arg<"outputDir">(a), arg<"targetMb">(a),
                                  arg<"password">(a), arg<"preserveEncryption">(a));
  }
};

struct OpenResult {
  static constexpr std::string_view name = "open_result";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"reveal", bool>>;
  static Answer work(Args& a, const Call&) { return open_result(arg<"path">(a), arg<"reveal">(a)); }
};

struct PdfPageCount {
  static constexpr std::string_view name = "pdf_page_count";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return pdf_page_count(arg<"path">(a), arg<"password">(a));
  }
};

struct PdfPagePreviews {
  static constexpr std::string_view name = "pdf_page_previews";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args =
      Arguments<Key<"path", Path>, Key<"password", Opt<Text>>, Key<"limit", Opt<uint64_t>>>;
  // An absent or null `limit` reaches `pdf_page_previews` as an empty optional.
  static Answer work(Args& a, const Call&) {
    return pdf_page_previews(arg<"path">(a), arg<"password">(a), arg<"limit">(a));
  }
};

struct MergePdfs {
  static constexpr std::string_view name = "merge_pdfs";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"paths", Paths>, Key<"outputDir", Path>, Key<"filename", Opt<Text>>,
                         Key<"passwords", Opt<TextMap>>>;
  static Answer work(Args& a, const Call&) {
    return merge_pdfs(arg<"paths">(a), arg<"outputDir">(a), arg<"filename">(a),
                      arg<"passwords">(a));
  }
};

struct SplitPdf {
  static constexpr std::string_view name = "split_pdf";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"ranges", Ranges>,
                         Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return split_pdf(arg<"path">(a), arg<"outputDir">(a), arg<"ranges">(a), arg<"password">(a));
  }
};

struct OrganizePdf {
  static constexpr std::string_view name = "organize_pdf";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"pages", Pages>,
                         Key<"rotations", Opt<PageRotations>>, Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return organize_pdf(arg<"path">(a), arg<"outputDir">(a), arg<"pages">(a), arg<"rotations">(a),
                        arg<"password">(a));
  }
};

struct WatermarkPdf {
  static constexpr std::string_view name = "watermark_pdf";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"text", Text>,
                         Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return watermark_pdf(arg<"path">(a), arg<"outputDir">(a), arg<"text">(a), arg<"password">(a));
  }
};

struct NumberPdfPages {
  static constexpr std::string_view name = "number_pdf_pages";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return number_pdf_pages(arg<"path">(a), arg<"outputDir">(a), arg<"password">(a));
  }
};

struct ConvertImagesToPdf {
  static constexpr std::string_view name = "convert_images_to_pdf";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"paths", Paths>, Key<"outputDir", Path>, Key<"filename", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return convert_images_to_pdf(arg<"paths">(a), arg<"outputDir">(a), arg<"filename">(a));
  }
};

struct ExportScannedPdfPages {
  static constexpr std::string_view name = "export_scanned_pdf_pages";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return export_scanned_pdf_pages(arg<"path">(a), arg<"outputDir">(a), arg<"password">(a));
  }
};

struct AnalyzePdf {
  static constexpr std::string_view name = "analyze_pdf";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return analyze_pdf(arg<"path">(a), arg<"password">(a));
  }
};

struct SanitizePdf {
  static constexpr std::string_view name = "sanitize_pdf";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"path", Path>, Key<"outputDir", Path>, Key<"password", Opt<Text>>>;
  static Answer work(Args& a, const Call&) {
    return sanitize_pdf(arg<"path">(a), arg<"outputDir">(a), arg<"password">(a));
  }
};

struct ExportDiagnostics {
  static constexpr std::string_view name = "export_diagnostics";
  static constexpr CommandMode mode = CommandMode::sync;
  using Args = Arguments<Key<"outputDir", Path>>;
  static Answer work(Args& a, const Call&) { return export_diagnostics(arg<"outputDir">(a)); }
};

struct CheckForUpdate {
  static constexpr std::string_view name = "check_for_update";
  static constexpr CommandMode mode = CommandMode::async;
  // When the work throws, or its task cannot start.
  static constexpr std::string_view failure_lead = "Update task failed: ";
  using Args = Arguments<>;
  // With no `unstarted_lead`, this lead serves both cases, e.g. a throw that is not a
  // std::exception answers "Update task failed: unknown failure".
  static Answer work(Args&, const Call&) { return check_for_update(); }
};

struct DownloadUpdate {
  static constexpr std::string_view name = "download_update";
  static constexpr CommandMode mode = CommandMode::async;
  static constexpr std::string_view failure_lead = "Update download task failed: ";
  using Args = Arguments<Key<"manifest", updater::UpdateManifest>>;
  static Answer work(Args& a, const Call& call) {
    return download_update(call, arg<"manifest">(a));
  }
};

struct InstallUpdate {
  static constexpr std::string_view name = "install_update";
  static constexpr CommandMode mode = CommandMode::sync;
  // A synchronous command never uses the task-start text, so this lead only shapes thrown
  // failures: a std::exception "x" gives "install_update failed: x", as the default would, but
  // anything else gives "install_update failed: unknown failure" rather than "install_update
  // failed".
  static constexpr std::string_view failure_lead = "install_update failed: ";
  using Args = Arguments<Key<"path", Path>>;
  static Answer work(Args& a, const Call& call) { return install_update(call, arg<"path">(a)); }
};

struct OpenUpdateDownload {
  static constexpr std::string_view name = "open_update_download";
  static constexpr CommandMode mode = CommandMode::sync;
  static constexpr std::string_view failure_lead = "open_update_download failed: ";
  using Args = Arguments<Key<"url", Text>>;
  static Answer work(Args& a, const Call&) { return open_update_download(arg<"url">(a)); }
};

// ---- running a command from its record ----

// What a command answers when its work throws (out of memory, a library fault): "{lead}{what}"
// for a standard exception, `unknown` for anything else.
struct FailureTexts {
  // Prefixed to `what()` of a thrown std::exception.
  std::string lead;
  // The whole answer for a throw of any other type.
  std::string unknown;
};

// By default "{name} failed: {what}" and "{name} failed". A record that names its own lead (the
// updater's commands) says "{lead}unknown failure" for the rest.
template <class C>
FailureTexts failure_texts() {
  // The requires-expression is true only when the record declares a member named `failure_lead`,
  // so records without one fall to the default at compile time.
  if constexpr (requires { C::failure_lead; }) {
    return {std::string(C::failure_lead), fmt::format("{}unknown failure", C::failure_lead)};
  } else {
    return {fmt::format("{} failed: ", C::name), fmt::format("{} failed", C::name)};
  }
}

// "{lead}{reason}" is the answer when an asynchronous command's task cannot start.
template <class C>
std::string unstarted_lead() {
  if constexpr (requires { C::unstarted_lead; }) {
    return std::string(C::unstarted_lead);
  } else {
    return failure_texts<C>().lead;
  }
}

// An argument error is answered unchanged and `work` runs only once every key has been read, so
// `work` can take each value as valid.
template <class C>
Answer read_and_work(const Call& call) {
  auto args = C::Args::read(C::name, call.args);
  if (!args) return fail(args.error());
  return C::work(*args, call);
}

// Texts travel to the page as JSON strings, which must be valid UTF-8; engine and system texts
// may embed file names that are not. An exception becomes the answer rather than ending the
// process.
Answer answer_guarded(const Call& call, const FailureTexts& failure, Answer (*work)(const Call&)) {
  Answer answer;
  try {
    answer = work(call);
  } catch (const std::exception& error) {
    // `what()` is appended unchecked; the UTF-8 repair below covers it too.
    answer = fail(fmt::format("{}{}", failure.lead, error.what()));
  } catch (...) {
    answer = fail(failure.unknown);
  }
  // Only error texts are repaired; a successful JSON value is returned as the work built it.
  if (!answer) return fail(base::lossy_utf8(answer.error()));
  return answer;
}

void answer(const Call& call, Answer value) {
  // A call without a reply drops its answer.
  if (call.reply) call.reply(std::move(value));
}

// Hands the whole call to a task of the async runtime, which reads the arguments, does the work
// and answers from there.
void answer_in_task(Call call, FailureTexts failure, std::string_view unstarted_lead,
                    Answer (*work)(const Call&)) {
  // The reply is copied before the call is moved into the task, so a failure to start can still be
  // answered here.
  const auto reply = call.reply;
  // The task owns the call, its arguments and its reply, so nothing it uses depends on the
  // caller's frame once dispatch has returned.
  auto started = async_runtime::spawn([call = std::move(call), failure = std::move(failure), work] {
    answer(call, answer_guarded(call, failure, work));
  });
  // A start failure is answered as "{lead}{reason}", e.g. "Compression task failed: {reason}" for
  // `compress_pdfs`; this text does not pass through the UTF-8 repair.
  if (!started && reply) reply(fail(started.error().with_context(unstarted_lead)));
}

template <class C>
void run(Call call) {
  // Chosen at compile time per record, so a synchronous command never touches the async runtime.
  if constexpr (C::mode == CommandMode::sync) {
    answer(call, answer_guarded(call, failure_texts<C>(), read_and_work<C>));
  } else {
    answer_in_task(std::move(call), failure_texts<C>(), unstarted_lead<C>(), read_and_work<C>);
  }
}

template <class C>
Status read_only(const nlohmann::json& args) {
  auto read = C::Args::read(C::name, args);
  if (!read) return fail(read.error());
  return {};
}

template <class C>
constexpr Command entry() {
  // One table row per record: its name, mode and key descriptions, plus a reading-only check and a
  // runner, all made from the record's type.
  return {C::name, C::mode, C::Args::keys, read_only<C>, run<C>};
}

std::string_view mode_name(CommandMode mode) {
  // Any mode other than `sync` is named "async".
  return mode == CommandMode::sync ? "sync" : "async";
}

// The order here is the order `command_table_json` lists; since `find_command` returns the first
// match, a name repeated further down would never be reached.
constexpr auto kCommands = std::to_array<Command>({
    entry<StartupFiles>(),       entry<InspectFiles>(),
    entry<ScanPdfFolder>(),      entry<CompressPdfs>(),
    entry<CancelCompression>(),  entry<CompressPdfToTarget>(),
    entry<OpenResult>(),         entry<PdfPageCount>(),
    entry<PdfPagePreviews>(),    entry<MergePdfs>(),
    entry<SplitPdf>(),           entry<OrganizePdf>(),
    entry<WatermarkPdf>(),       entry<NumberPdfPages>(),
    entry<ConvertImagesToPdf>(), entry<ExportScannedPdfPages>(),
    entry<AnalyzePdf>(),         entry<SanitizePdf>(),
    entry<ExportDiagnostics>(),  entry<CheckForUpdate>(),
    entry<DownloadUpdate>(),     entry<InstallUpdate>(),
    entry<OpenUpdateDownload>(),
});

}  // namespace

// The span views a constant array with static lifetime, so it stays valid for the whole process.
std::span<const Command> command_table() { return kCommands; }

// Names compare as whole byte strings (string_view equality tests the length first).
const Command* find_command(std::string_view name) {
  // A linear walk over the table's 23 rows, in table order.
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace tarnwick::backend::detail

namespace tarnwick::backend {

// The call is moved into the command's runner, which owns it from there on, whether it answers
// inline or from a task.
bool dispatch_command(Call call) {
  const detail::Command* command = detail::find_command(call.name);
  // Nothing is run and the reply is not called, so the shell must answer for an unknown name.
  if (command == nullptr) return false;
  command->run(std::move(call));
  return true;
}

std::string command_not_found(const std::string& name) {
  // For a call named "foo" this gives "Command foo not found".
  return fmt::format("Command {} not found", name);
}

// Built afresh from the table on each call, so it always matches what `dispatch_command` accepts.
Json command_table_json() {
  Json table = Json::array();
  for (const detail::Command& command : detail::command_table()) {
    Json keys = Json::array();
    for (const detail::KeyDescription& key : command.keys) {
      // Each key is described by its name, its kind's text and whether it may be absent or null,
      // in the order the command reads them.
      keys.push_back({{"key", key.key}, {"kind", key.kind}, {"optional", key.optional}});
    }
    table.push_back(
        {{"name", command.name}, {"mode", detail::mode_name(command.mode)}, {"keys", keys}});
  }
  return table;
}

}  // namespace tarnwick::backend
