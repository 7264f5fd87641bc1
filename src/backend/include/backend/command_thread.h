// One thread that runs the work handed to it, one piece at a time in the order it was handed
// over: the desktop shell runs the backend's commands on it, away from its event loop. See
// docs/architecture.md (Threads).
//
// The thread starts with the first work handed over. Thread-safe: `post` may be called from
// any thread; the destructor must not be called from the work itself.
#pragma once

#include <deque>
#include <functional>
#include <thread>

#include "base/mutex.h"
#include "base/result.h"

namespace tarnwick::backend {

class CommandThread {
 public:
  CommandThread() = default;
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;
  // Runs the work still queued, then ends the thread.
  ~CommandThread();

  // Queues `work` behind everything posted before it and returns at once. An exception that
  // escapes `work` is dropped: the work answers its own failures, and the next work still runs.
  // Error: "could not start the command thread: {}" when the thread cannot be started; `work`
  // is then dropped without running.
  Status post(std::function<void()> work) EXCLUDES(mutex_);

 private:
  void run() EXCLUDES(mutex_);

  base::Mutex mutex_;
  base::CondVar wake_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_ GUARDED_BY(mutex_);  // joined by the destructor, once nothing posts
};

}  // namespace tarnwick::backend
