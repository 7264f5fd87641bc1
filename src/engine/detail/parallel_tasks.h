// Spreading independent pieces of one call's work over a few threads.
//
// The engine parses one large document in shares, and the merge opens its inputs side by side.
// The tasks go to the process-wide helper pool (base/helper_pool.h), which bounds the threads
// of the whole process: when the batch's workers all parse at the same time they share its
// helpers, and a call whose tasks no helper takes runs them on its own thread. Results
// therefore never depend on how many helpers a call got, only its speed does. Nothing outlives
// a call.
//
// Engine-internal. Safe to call from several threads at once, and from inside a task.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace tarnwick::engine::detail {

// Most threads that work on one call, the calling thread included.
inline constexpr size_t kMaxThreadsPerCall = 4;

// Runs `task(i)` once for every i in [0, count) and returns when all have finished. Task 0 runs
// on the calling thread, first; the others on up to min(count, kMaxThreadsPerCall) - 1 helpers
// of the pool, as many as are free, and on the calling thread once it is free, so the order in
// which they start is not fixed. A task that throws stops there; the others still run.
// Error: that of the lowest task that threw: Error::out_of_memory() for a failed allocation,
// else the exception's description.
Status run_tasks(size_t count, const std::function<void(size_t)>& task);

}  // namespace tarnwick::engine::detail
