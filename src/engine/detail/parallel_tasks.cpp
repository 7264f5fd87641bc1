#include "engine/detail/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "base/allocator.h"

namespace pdf_detail {
namespace {

// Room made in a helper's heap before it parses: about what a share of a large document takes.
constexpr size_t kHelperHeapReserve = size_t{32} << 20;

// Helper threads that may run at once in the whole process: one core is left to each caller.
size_t helper_budget() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores - 1 : 0;
}

std::atomic<size_t>& spare_helpers() {
  static std::atomic<size_t> spare{helper_budget()};
  return spare;
}

// Takes up to `wanted` helpers from the budget without waiting; returns how many it got.
size_t borrow_helpers(size_t wanted) {
  std::atomic<size_t>& spare = spare_helpers();
  size_t available = spare.load(std::memory_order_relaxed);
  while (available > 0) {
    const size_t taken = std::min(wanted, available);
    if (spare.compare_exchange_weak(available, available - taken, std::memory_order_acq_rel)) {
      return taken;
    }
  }
  return 0;
}

void return_helpers(size_t count) {
  if (count > 0) spare_helpers().fetch_add(count, std::memory_order_acq_rel);
}

}  // namespace

void run_tasks(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  // Task 0 is the caller's before any helper starts.
  std::atomic<size_t> next{1};
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  const size_t wanted = std::min(count, kMaxThreadsPerCall) - 1;
  const size_t borrowed = borrow_helpers(wanted);
  std::vector<std::thread> helpers;
  helpers.reserve(borrowed);
  for (size_t i = 0; i < borrowed; ++i) {
    try {
      helpers.emplace_back([&] {
        base::reserve_thread_heap(kHelperHeapReserve);
        work();
      });
    } catch (const std::system_error&) {
      // The system has no thread to give: the threads already running and this one finish
      // the tasks.
      break;
    }
  }
  return_helpers(borrowed - helpers.size());
  task(0);
  work();
  for (std::thread& helper : helpers) helper.join();
  return_helpers(helpers.size());
}

}  // namespace pdf_detail
