#include "detail/async_runtime.h"

#include <cstddef>
#include <system_error>
#include <thread>

#include "base/background_work.h"
#include "base/mutex.h"

namespace tarnwick::backend::detail::async_runtime {
namespace {

struct Registry {
  base::Mutex mutex;
  base::CondVar idle;
  size_t running GUARDED_BY(mutex) = 0;
};

// Never destroyed: abandoned tasks may still finish while the process exits.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

void task_ended() {
  Registry& r = registry();
  {
    base::MutexLock lock(r.mutex);
    --r.running;
  }
  r.idle.notify_all();
}

}  // namespace

Status spawn(std::function<void()> task) {
  Registry& r = registry();
  {
    base::MutexLock lock(r.mutex);
    ++r.running;
  }
  try {
    std::thread([task = std::move(task)] {
      base::enter_background();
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
  base::MutexLock lock(r.mutex);
  while (r.running != 0) r.idle.wait(r.mutex);
}

}  // namespace tarnwick::backend::detail::async_runtime
