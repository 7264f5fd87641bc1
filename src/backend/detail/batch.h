// Batch compression: a list of PDFs on at most four workers, one file at a time per worker,
// with a "compression-progress" event when each file starts and ends, answered with one
// `CompressionResult` per started file in input order. One batch runs at a time; its cancel
// flag, kept in `JobControl`, stops workers from claiming further files.
//
// Threads: the calling thread is one worker and the others are tasks of the helper pool
// (`run_bounded_batch`); the events are emitted from the workers. Locks, never two at once: the
// `JobControl` mutex (install, clear or set the flag), the batch's `ReservedOutputs` mutex (one
// name search) and the results-list mutex (one append). The next-file counter is an atomic
// fetch-and-add; the cancel flag is written with a release store and read with acquire loads.
// See docs/architecture.md (Threads).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "backend/command_channel.h"
#include "backend/job_control.h"
#include "base/helper_pool.h"
#include "detail/command_args.h"
#include "detail/compression.h"

namespace tarnwick::backend::detail {

// The arguments of `compress_pdfs`, as the page sends them.
struct BatchRequest {
  std::vector<std::string> paths;
  std::string output_dir;
  std::string quality;
  std::optional<AdvancedCompressionSettings> advanced_settings;
  std::optional<std::string> password;
  bool preserve_encryption = false;
  std::optional<TextMap> file_passwords;
  std::optional<std::string> input_root;
  bool preserve_structure = false;
};

// {"index":..,"total":..,"inputPath":..,"result": CompressionResult or null}
Json progress_json(size_t index, size_t total, const std::string& input_path,
                   const CompressionResult* result);

// min(4, max(1, min(processors, files))); `processors` 0 (unknown) counts as 2.
size_t batch_worker_count(size_t files, unsigned processors);

// A batch never runs more workers than this, whatever the machine.
inline constexpr size_t kMaxBatchWorkers = 4;

// The output folder of one input: `output_dir` joined with the input's parent folder relative
// to `input_root` when `preserve_structure` is set, `input_root` is given and the parent lies
// inside it (component-wise); `output_dir` otherwise, also when the relative part would climb
// out of `output_dir` ("..") or is absolute.
std::filesystem::path batch_output_folder(const BatchRequest& request,
                                          const std::filesystem::path& input);

// What the workers of one batch share besides the counter and the results.
struct BatchState {
  const BatchRequest& request;
  const Window& window;
  CancelFlag cancel;
  ReservedOutputs reserved;
};

// One file of a batch: emits the start event, runs `compress_one`, emits the end event and
// returns the result. Failures to emit are ignored.
CompressionResult compress_batch_item(BatchState& batch, size_t index);

// The record of a file whose work ran out of memory (Error::out_of_memory(), so "out_of_memory"),
// after its end event.
CompressionResult out_of_memory_item(BatchState& batch, size_t index);

// Runs `item(i)` for i = 0..n-1 on max(1, min(n, limit)) workers that claim indexes from a
// shared counter: the calling thread and helpers of the process-wide pool (as many as are free;
// the calling thread runs the workers no helper took). No index is claimed once `cancel` is
// set, and one claimed just before is dropped. An item that runs out of memory (throws
// std::bad_alloc) takes the value `out_of_memory(i)` and the workers go on. Returns the values
// of the items that ran, ordered by index.
// Error: "Compression task failed: {}" when an item threw anything else (after the other
// workers ended).
template <class T>
Result<std::vector<T>> run_bounded_batch(size_t n, size_t limit, const CancelFlag& cancel,
                                         const std::function<T(size_t)>& item,
                                         const std::function<T(size_t)>& out_of_memory);

// The batch from `JobControl` on: refuses a second batch, installs the flag, runs the files on
// `worker_limit` workers at most and clears `JobControl` again. An empty `paths` answers an
// empty list without looking at `JobControl`.
// Errors: "Compression state is unavailable"; "A compression job is already running"; those
// of `run_bounded_batch`.
Result<std::vector<CompressionResult>> run_compression_batch(const BatchRequest& request,
                                                             const Window& window,
                                                             JobControl& control,
                                                             size_t worker_limit);

// The command: `run_compression_batch` with `batch_worker_count` workers, answered as a list.
Answer compress_pdfs(const BatchRequest& request, const Window& window, JobControl* control);

// Sets the running batch's flag; false when no batch runs or `JobControl` is broken.
bool cancel_compression(JobControl* control);

// ---- template ----

std::string describe_exception(std::exception_ptr error);

template <class T>
Result<std::vector<T>> run_bounded_batch(size_t n, size_t limit, const CancelFlag& cancel,
                                         const std::function<T(size_t)>& item,
                                         const std::function<T(size_t)>& out_of_memory) {
  std::atomic<size_t> next{0};
  Guarded<std::vector<std::pair<size_t, T>>> done;
  done.with([&](auto& pairs) { pairs.reserve(n); });
  Guarded<std::optional<std::string>> failure;  // the first worker's failure
  const auto record_failure = [&](std::string text) {
    failure.with([&](std::optional<std::string>& first) {
      if (!first) first = std::move(text);
    });
  };
  const auto run_item = [&](size_t index) {
    try {
      return item(index);
    } catch (const std::bad_alloc&) {
      return out_of_memory(index);
    }
  };
  const auto worker = [&] {
    try {
      while (!cancel_requested(cancel)) {
        const size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= n || cancel_requested(cancel)) return;
        T value = run_item(index);
        done.with([&](auto& pairs) { pairs.emplace_back(index, std::move(value)); });
      }
    } catch (...) {
      record_failure(describe_exception(std::current_exception()));
    }
  };
  {
    // The calling thread is one worker; the others are tasks for the pool's helpers, which the
    // files' own image work shares, so a batch adds no threads to the machine's count.
    const size_t count = std::max<size_t>(1, std::min(n, limit));
    base::HelperLane lane(count - 1);
    std::vector<base::HelperLane::Ticket> others;
    others.reserve(count - 1);
    for (size_t i = 1; i < count; ++i) others.push_back(lane.submit(worker));
    worker();
    for (const base::HelperLane::Ticket ticket : others) {
      if (auto ran = lane.wait(ticket); !ran) record_failure(ran.error().message());
    }
  }
  std::optional<std::string> first_failure;
  failure.with([&](std::optional<std::string>& first) { first_failure = first; });
  if (first_failure) return fail("Compression task failed: " + *first_failure);
  std::vector<T> values;
  const bool readable = done.with([&](auto& pairs) {
    // Item indices are unique, so a plain sort gives the one order there is.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    values.reserve(pairs.size());
    for (auto& pair : pairs) values.push_back(std::move(pair.second));
  });
  if (!readable) return fail("Compression task failed: the results list is unavailable");
  return values;
}

}  // namespace tarnwick::backend::detail
