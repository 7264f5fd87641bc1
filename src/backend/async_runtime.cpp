#include "detail/async_runtime.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarnwick::async_runtime {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  size_t running = 0;  // GUARDED_BY(mutex)
};

// Never destroyed: abandoned tasks may still finish while the process exits.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

void task_ended() {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    --r.running;
  }
  r.idle.notify_all();
}

}  // namespace

Status spawn(std::function<void()> task) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    ++r.running;
  }
  try {
    std::thread([task = std::move(task)] {
      // Tasks answer their own failures; an escaping exception must not end the process.
      try {
        task();
      } catch (...) {
      }
      task_ended();
    }).detach();
  } catch (const std::system_error& error) {
    task_ended();
    return fail(Error(ErrorCode::none,
                      std::string("could not start a task thread: ") + error.what(),
                      error.code().value()));
  }
  return {};
}

void wait_idle() {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.idle.wait(lock, [&] { return r.running == 0; });
}

}  // namespace tarnwick::async_runtime
