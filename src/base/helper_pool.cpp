#include "base/helper_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/allocator.h"
#include "base/background_work.h"
#include "base/mutex.h"
#include "detail/stop_signals.h"

namespace tarnwick::base {

namespace {

// What became of a submitted task. Made when the task is submitted, so that recording how it
// ended allocates nothing: a task that ran out of memory is reported all the same.
struct Outcome {
  bool done = false;
  std::exception_ptr failure;  // what the task threw
};

// The pool's one mutex, over the pool and every lane's state: tasks are coarse (an image, a
// file, a share of a parse), so it is taken a few times per task at most. Helpers may still
// take it while the process exits; it has nothing to destroy, so it outlives them.
constinit Mutex pool_mutex;
static_assert(std::is_trivially_destructible_v<Mutex>);

}  // namespace

struct HelperLane::State {
  size_t limit = 0;
  Ticket next GUARDED_BY(pool_mutex) = 0;
  std::deque<std::pair<Ticket, std::function<void()>>> queued GUARDED_BY(pool_mutex);
  std::map<Ticket, Outcome> outcomes GUARDED_BY(pool_mutex);  // tickets not waited for yet
  size_t active GUARDED_BY(pool_mutex) = 0;                   // helpers running this lane's tasks
  CondVar finished;
};

namespace {

// Room made in a helper's heap when it starts: about what a share of a large document's parse,
// or one photograph's buffers, take. Large pages, touched once per 2 MiB (see allocator.h).
constexpr size_t kHelperHeapReserve = size_t{32} << 20;

struct Pool {
  CondVar work;
  std::vector<HelperLane::State*> lanes GUARDED_BY(pool_mutex);  // lanes helpers may serve
  size_t cursor GUARDED_BY(pool_mutex) = 0;                      // where the next search starts
  std::once_flag started;
};

// Never destroyed: helpers may still wait on it while the process exits.
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

using Task = std::pair<HelperLane::Ticket, std::function<void()>>;

// The first lane, round from the cursor, with a queued task and room for one more helper.
HelperLane::State* lane_with_work(Pool& p) REQUIRES(pool_mutex) {
  for (size_t i = 0; i < p.lanes.size(); ++i) {
    HelperLane::State* lane = p.lanes[(p.cursor + i) % p.lanes.size()];
    if (!lane->queued.empty() && lane->active < lane->limit) {
      p.cursor = (p.cursor + i + 1) % p.lanes.size();
      return lane;
    }
  }
  return nullptr;
}

Task take_front(HelperLane::State& lane) REQUIRES(pool_mutex) {
  Task task = std::move(lane.queued.front());
  lane.queued.pop_front();
  return task;
}

// Runs `task` without the lock and destroys it there too (it may own large buffers), then
// records how it ended.
void run_unlocked(HelperLane::State& lane, Task& task) REQUIRES(pool_mutex) {
  pool_mutex.unlock();
  std::exception_ptr failure;
  try {
    task.second();
  } catch (...) {
    failure = std::current_exception();
  }
  task.second = nullptr;
  pool_mutex.lock();
  const auto outcome = lane.outcomes.find(task.first);
  if (outcome == lane.outcomes.end()) return;
  outcome->second.done = true;
  outcome->second.failure = std::move(failure);
}

// Runs the lane's queued tasks until `ticket`'s has run or was dropped; returns what it threw.
std::exception_ptr run_until_done(HelperLane::State& lane, HelperLane::Ticket ticket)
    REQUIRES(pool_mutex) {
  for (;;) {
    const auto outcome = lane.outcomes.find(ticket);
    if (outcome == lane.outcomes.end()) return nullptr;
    if (outcome->second.done) {
      std::exception_ptr failure = std::move(outcome->second.failure);
      lane.outcomes.erase(outcome);
      return failure;
    }
    if (lane.queued.empty()) {
      lane.finished.wait(pool_mutex);
      continue;
    }
    auto own = std::find_if(lane.queued.begin(), lane.queued.end(),
                            [&](const Task& task) { return task.first == ticket; });
    Task task;
    if (own != lane.queued.end()) {
      task = std::move(*own);
      lane.queued.erase(own);
    } else {
      task = take_front(lane);
    }
    run_unlocked(lane, task);
  }
}

Error error_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  } catch (const std::exception& error) {
    return Error(error.what());
  } catch (...) {
    return Error("unknown failure");
  }
}

[[noreturn]] void serve(Pool& p) {
  enter_background();
  reserve_thread_heap(kHelperHeapReserve);
  MutexLock lock(pool_mutex);
  for (;;) {
    HelperLane::State* lane = lane_with_work(p);
    if (lane == nullptr) {
      p.work.wait(pool_mutex);
      continue;
    }
    Task task = take_front(*lane);
    ++lane->active;
    run_unlocked(*lane, task);
    --lane->active;
    lane->finished.notify_all();
  }
}

// Helpers start with the stop signals blocked (a thread inherits its creator's mask), all those
// that the clean-up of pending outputs handles, so that a signal always reaches one of the
// program's own threads, never a helper in the middle of a task.
void start_helpers(Pool& p) {
  const sigset_t stop = detail::stop_signal_set();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &stop, &previous);
  for (size_t i = 0; i < pool_helpers(); ++i) {
    try {
      std::thread(serve, std::ref(p)).detach();
    } catch (const std::system_error&) {
      // The system has no more threads to give: owners run what helpers do not take.
      break;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 2;
}

size_t pool_helpers() {
  static const size_t helpers = usable_processors() - 1;
  return helpers;
}

HelperLane::HelperLane(size_t helpers) : state_(std::make_unique<State>()) {
  state_->limit = std::min(helpers, pool_helpers());
  if (state_->limit == 0) return;
  Pool& p = pool();
  MutexLock lock(pool_mutex);
  p.lanes.push_back(state_.get());
}

HelperLane::~HelperLane() {
  drop_queued();
  Pool& p = pool();
  MutexLock lock(pool_mutex);
  while (state_->active != 0) state_->finished.wait(pool_mutex);
  std::erase(p.lanes, state_.get());
}

HelperLane::Ticket HelperLane::submit(std::function<void()> task) {
  Pool& p = pool();
  // Started by the first task rather than the first lane: a run that builds its image loop for
  // a document with no image to work on pays nothing for helpers (about 3 ms a process).
  if (state_->limit != 0) std::call_once(p.started, start_helpers, std::ref(p));
  MutexLock lock(pool_mutex);
  const Ticket ticket = state_->next++;
  const auto outcome = state_->outcomes.emplace(ticket, Outcome{}).first;
  try {
    state_->queued.emplace_back(ticket, std::move(task));
  } catch (...) {
    state_->outcomes.erase(outcome);
    throw;
  }
  if (state_->active < state_->limit) p.work.notify_one();
  return ticket;
}

Status HelperLane::wait(Ticket ticket) {
  std::exception_ptr failure;
  {
    MutexLock lock(pool_mutex);
    failure = run_until_done(*state_, ticket);
  }
  if (failure) return fail(error_of(failure));
  return {};
}

void HelperLane::drop_queued() {
  std::deque<Task> dropped;
  {
    MutexLock lock(pool_mutex);
    for (const Task& task : state_->queued) state_->outcomes.erase(task.first);
    dropped.swap(state_->queued);
  }
}

}  // namespace tarnwick::base
