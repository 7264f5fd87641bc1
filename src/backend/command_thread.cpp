/*
 * Runs posted functions one at a time, in posting order, on a single thread that `post` starts on
 * first use. The queue and `stopping_` are shared under `mutex_`. The destructor sets `stopping_`,
 * wakes the thread and joins it.
 */
#include "backend/command_thread.h"

#include <string>
#include <system_error>
#include <utility>

#include "base/background_work.h"

namespace tarnwick::backend {

CommandThread::~CommandThread() {
  {
    base::MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

Status CommandThread::post(std::function<void()> work) {
  {
    base::MutexLock lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error& error) {
        return fail(Error(ErrorCode::none,
                          std::string("could not start the command thread: ") + error.what(),
                          error.code().value()));
      }
    }
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return {};
}

void CommandThread::run() {
  base::enter_background();
  while (true) {
    std::function<void()> work;
    {
      base::MutexLock lock(mutex_);
      while (!stopping_ && queue_.empty()) wake_.wait(mutex_);
      // The thread returns only when stopping with an empty queue, so work posted before
      // destruction still runs.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      work();
    } catch (...) {
    }
  }
}

}  // namespace tarnwick::backend
