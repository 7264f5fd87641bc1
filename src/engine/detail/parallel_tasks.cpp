/*
 * Runs a call's tasks with task 0 on the calling thread and the rest on pool helpers, then waits
 * for them in index order.
 */
#include "detail/parallel_tasks.h"

#include <algorithm>
#include <vector>

#include "base/helper_pool.h"
#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {

Status run_tasks(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return {};
  base::HelperLane lane(std::min(count, kMaxThreadsPerCall) - 1);
  std::vector<base::HelperLane::Ticket> tickets;
  tickets.reserve(count - 1);
  for (size_t i = 1; i < count; ++i) tickets.push_back(lane.submit([&task, i] { task(i); }));
  Status done = guarded([&] { task(0); });
  for (const base::HelperLane::Ticket ticket : tickets) {
    Status ran = lane.wait(ticket);
    // Every ticket is waited for, even after one task fails, because each submitted task holds
    // `task` by reference and must finish before this returns.
    if (done && !ran) done = std::move(ran);
  }
  return done;
}

}  // namespace tarnwick::engine::detail
