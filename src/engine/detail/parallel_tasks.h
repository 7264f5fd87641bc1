// Spreading independent pieces of one call's work over a few threads.
//
// The engine parses one large document in shares, and the merge opens its inputs side by side.
// Helper threads are started for the call and joined before it returns, so nothing outlives a
// call and no state is kept between calls. How many helpers may run at once is bounded for the
// whole process: when the batch's workers all parse at the same time they share that budget,
// and a call that finds it spent runs its tasks on its own thread. Results therefore never
// depend on how many helpers a call got, only its speed does.
//
// Engine-internal. Safe to call from several threads at once, and from inside a task.
#pragma once

#include <cstddef>
#include <functional>

namespace pdf_detail {

// Most threads that work on one call, the calling thread included.
inline constexpr size_t kMaxThreadsPerCall = 4;

// Runs `task(i)` once for every i in [0, count) and returns when all have finished. Task 0 runs
// on the calling thread, first; the others on up to min(count, kMaxThreadsPerCall) - 1 helper
// threads, as many as the process-wide budget allows, and on the calling thread once it is
// free, each thread taking the next index not yet taken, so the order in which they start is
// not fixed. Precondition: `task` does not throw (an exception that escapes a task ends the
// process).
void run_tasks(size_t count, const std::function<void(size_t)>& task);

}  // namespace pdf_detail
