// The runtime of the asynchronous commands: each task runs on a thread of its own, so a
// batch or a download never blocks the thread that started it. See docs/architecture.md
// (Threads).
//
// A task is a plain function that answers its call itself. Tasks are few (one batch, an update
// check, a download), so a thread per task is the whole scheduler. Threads are detached: a
// task still running when the process ends is abandoned, as closing the window must not wait
// for a batch. Thread-safe.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace tarnwick::backend::detail::async_runtime {

// Starts `task` on a new thread. Error: "could not start a task thread: {}" when no thread
// could be started; `task` is then dropped without running.
Status spawn(std::function<void()> task);

// Waits until every task started so far has ended (for tests and the developer's tools).
void wait_idle();

}  // namespace tarnwick::backend::detail::async_runtime
