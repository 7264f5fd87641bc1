/*
 * Runs one compression batch at a time. install_flag claims the JobControl's running slot with a
 * fresh cancel flag. run_bounded_batch then calls compress_batch_item for each index, with
 * out_of_memory_item as its second callback, and clear_flag releases the slot only if it still
 * holds this batch's flag. Each item emits a progress event before its work with no result and
 * after it with the result. cancel_compression sets whichever flag is installed, and compress_pdfs
 * picks the worker count and turns the results into a JSON array.
 */
#include "detail/batch.h"

#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/output_names.h"
#include "detail/tool_commands.h"

namespace tarnwick::backend::detail {
namespace {

// Used only when the processor count comes back as 0.
constexpr unsigned kAssumedProcessors = 2;

void emit_quietly(const Window& window, const Json& payload) {
  if (!window.emit) return;
  try {
    window.emit("compression-progress", payload);
  } catch (...) {
    // A lost progress event must not cost the file its result.
  }
}

// Installs the batch's flag unless another batch runs. Errors as run_compression_batch.
Status install_flag(JobControl& control, const CancelFlag& flag) {
  bool busy = false;
  // The check and the set run together in one call of `with`. `usable` is false when that call
  // could not reach the slot.
  const bool usable = control.running.with([&](CancelFlag& running) {
    busy = running != nullptr;
    if (!busy) running = flag;
  });
  if (!usable) return fail("Compression state is unavailable");
  if (busy) return fail("A compression job is already running");
  return {};
}

void clear_flag(JobControl& control, const CancelFlag& flag) {
  control.running.with([&](CancelFlag& running) {
    // A slot that now holds another batch's flag is left alone.
    if (running == flag) running.reset();
  });
}

bool contains_parent_step(const std::filesystem::path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

}  // namespace

std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return base::lossy_utf8(e.what());
  } catch (...) {
    return "unknown failure";
  }
}

Json progress_json(size_t index, size_t total, const std::string& input_path,
                   const CompressionResult* result) {
  return Json{{"index", index},
              {"total", total},
              {"inputPath", input_path},
              {"result", result ? to_json(*result) : Json(nullptr)}};
}

// For example, 5 files with 0 reported processors gives available 2, then min(2, 5) = 2, at least
// 1, capped at kMaxBatchWorkers. Zero files still gives one worker.
size_t batch_worker_count(size_t files, unsigned processors) {
  const size_t available = processors == 0 ? kAssumedProcessors : processors;
  return std::min(kMaxBatchWorkers, std::max<size_t>(1, std::min(available, files)));
}

std::filesystem::path batch_output_folder(const BatchRequest& request,
                                          const std::filesystem::path& input) {
  const std::filesystem::path output_dir(request.output_dir);
  // Outputs go straight into the output folder unless the structure is kept and an input root is
  // given.
  if (!request.preserve_structure || !request.input_root) return output_dir;
  const std::filesystem::path parent = input.parent_path();
  if (parent.empty()) return output_dir;
  const auto relative = base::strip_path_prefix(parent, std::filesystem::path(*request.input_root));
  // A relative part that is absolute or climbs would put the output outside the chosen folder.
  if (!relative || relative->is_absolute() || contains_parent_step(*relative)) return output_dir;
  // An input that sits directly in the root leaves an empty relative part and uses the output
  // folder itself.
  return relative->empty() ? output_dir : output_dir / *relative;
}

CompressionResult compress_batch_item(BatchState& batch, size_t index) {
  const BatchRequest& request = batch.request;
  const std::string& input_text = request.paths[index];
  const std::filesystem::path input(input_text);
  const auto output_folder = batch_output_folder(request, input);
  const size_t total = request.paths.size();
  emit_quietly(batch.window, progress_json(index, total, input_text, nullptr));
  const CompressOptions options{
      request.quality, request.advanced_settings,
      input_password(input_text, request.file_passwords, request.password),
      request.preserve_encryption};
  CompressionResult result =
      compress_one(input, output_folder, options, batch.cancel, batch.reserved);
  emit_quietly(batch.window, progress_json(index, total, input_text, &result));
  return result;
}

CompressionResult out_of_memory_item(BatchState& batch, size_t index) {
  const std::string& input_text = batch.request.paths[index];
  // An unreadable length counts as 0. The start time is taken now, so the failure records no
  // working time.
  const FileStart file{input_text, base::file_length(std::filesystem::path(input_text)).value_or(0),
                       std::chrono::steady_clock::now()};
  CompressionResult result = failure_result(Error::out_of_memory(), file);
  emit_quietly(batch.window, progress_json(index, batch.request.paths.size(), input_text, &result));
  return result;
}

Result<std::vector<CompressionResult>> run_compression_batch(const BatchRequest& request,
                                                             const Window& window,
                                                             JobControl& control,
                                                             size_t worker_limit) {
  // An empty batch returns at once, without touching the running slot or refusing because another
  // batch runs.
  if (request.paths.empty()) return std::vector<CompressionResult>{};
  const CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
  if (auto installed = install_flag(control, flag); !installed) return fail(installed.error());
  Result<std::vector<CompressionResult>> results;
  try {
    BatchState batch{request, window, flag, {}};
    // Both callbacks capture `batch` by reference, so they must not be kept past
    // run_bounded_batch.
    const std::function<CompressionResult(size_t)> item = [&](size_t index) {
      return compress_batch_item(batch, index);
    };
    const std::function<CompressionResult(size_t)> out_of_memory = [&](size_t index) {
      return out_of_memory_item(batch, index);
    };
    results = run_bounded_batch(request.paths.size(), worker_limit, flag, item, out_of_memory);
  } catch (...) {
    // Any exception becomes an error result. The flag is still cleared below, so a failed batch
    // does not block the next one.
    results = fail("Compression task failed: " + describe_exception(std::current_exception()));
  }
  clear_flag(control, flag);
  return results;
}

Answer compress_pdfs(const BatchRequest& request, const Window& window, JobControl* control) {
  // An empty path list answers [] even when there is no control.
  if (request.paths.empty()) return Json::array();
  if (control == nullptr) return fail("Compression state is unavailable");
  const size_t workers =
      batch_worker_count(request.paths.size(), static_cast<unsigned>(base::usable_processors()));
  auto results = run_compression_batch(request, window, *control, workers);
  if (!results) return fail(results.error());
  Json answer = Json::array();
  for (const CompressionResult& result : *results) answer.push_back(to_json(result));
  return answer;
}

bool cancel_compression(JobControl* control) {
  if (control == nullptr) return false;
  bool was_running = false;
  const bool usable = control->running.with([&](CancelFlag& running) {
    if (!running) return;
    // Sets the flag of whichever batch is running. The answer is false when none runs or the slot
    // cannot be reached.
    running->store(true, std::memory_order_release);
    was_running = true;
  });
  return usable && was_running;
}

}  // namespace tarnwick::backend::detail
