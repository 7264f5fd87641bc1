// Runs one compression batch through the backend, as `compress_pdfs` does, with the worker
// limit given on the command line instead of the machine's processor count:
//   batch_bench WORKERS OUTPUT-DIR QUALITY INPUT...
// Prints one line "seconds=S files=N succeeded=K longest=L" (L: the longest file's own
// seconds) and exits 1 when the batch fails.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/job_control.h"
#include "base/allocator.h"
#include "base/helper_pool.h"
#include "detail/batch.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  if (argc < 5) {
    std::cerr << "usage: batch_bench WORKERS OUTPUT-DIR QUALITY INPUT...\n";
    return 2;
  }
  size_t workers = 0;
  const std::string_view count(argv[1]);
  if (std::from_chars(count.data(), count.data() + count.size(), workers).ec != std::errc{} ||
      workers == 0) {
    std::cerr << "batch_bench: WORKERS must be a positive number\n";
    return 2;
  }
  backend::detail::BatchRequest request;
  request.output_dir = argv[2];
  request.quality = argv[3];
  for (int i = 4; i < argc; ++i) request.paths.emplace_back(argv[i]);

  backend::JobControl control;
  const backend::Window window;  // events are not needed here
  const auto started = std::chrono::steady_clock::now();
  auto results = backend::detail::run_compression_batch(request, window, control, workers);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  if (!results) {
    std::cerr << results.error().text() << '\n';
    return 1;
  }
  size_t succeeded = 0;
  uint64_t longest_ms = 0;
  for (const auto& result : *results) {
    longest_ms = std::max(longest_ms, result.duration_ms);
    if (result.success) {
      ++succeeded;
    } else {
      std::cerr << result.input_path << ": " << result.error.value_or("") << '\n';
    }
  }
  std::cout << fmt::format("seconds={:.3f} files={} succeeded={} longest={:.3f}\n", elapsed.count(),
                           results->size(), succeeded, static_cast<double>(longest_ms) / 1000);
  return 0;
}
