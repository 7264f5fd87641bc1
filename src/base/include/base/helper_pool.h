// One process-wide pool of helper threads, sized to the processors the process may run on.
//
// Every piece of work that spreads over threads (a batch's workers, a run's images, a parse in
// shares) hands its tasks to the pool through a lane of its own instead of starting threads, so
// that however those nest, no more threads work at once than the machine has processors: the
// pool's helpers plus the one thread that started the outermost work. A lane's owner never waits
// idle for a task nobody has started: waiting, it runs its own queued tasks, so work goes on
// (on the owner's thread alone, if need be) when every helper is busy, and a helper that owns a
// lane cannot deadlock the pool.
//
// The helpers start with the first task given to a lane that may use them and live as long as
// the process; a process pinned to one processor never starts any, nor does one that builds
// lanes but gives them nothing to do. They never take the signals that stop a program (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM): those reach the program's own threads.
//
// Thread-safety: every function may be called from any thread, also from inside a task; one
// lane is used by one thread, its owner. A task that throws ends neither the process nor the
// lane: the exception stops at the task, and waiting for the task reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace tarnwick::base {

// Processors the process may run on: its affinity mask's count, else the number the system
// reports, else 2 (assumed when the system cannot tell).
size_t usable_processors();

// Helper threads of the pool: usable_processors() - 1.
size_t pool_helpers();

// The tasks of one owner. A task is taken by at most `helpers` of the pool's threads at once,
// in the order submitted; the owner runs the rest when it waits. With `helpers` 0 every task
// runs on the owner's thread, inside wait, in the order waited for.
class HelperLane {
 public:
  using Ticket = uint64_t;

  explicit HelperLane(size_t helpers);
  // Drops the tasks not started and waits for those a helper runs.
  ~HelperLane();
  HelperLane(const HelperLane&) = delete;
  HelperLane& operator=(const HelperLane&) = delete;

  Ticket submit(std::function<void()> task);

  // Returns once `ticket`'s task has run (or was dropped). Until then the owner runs this
  // lane's queued tasks: `ticket`'s first when no helper has taken it yet.
  // Error, when the task threw: Error::out_of_memory() for a failed allocation, else the
  // exception's description ("unknown failure" when it has none). A ticket waited for before,
  // or dropped, reports nothing.
  Status wait(Ticket ticket);

  // Tasks not started yet are never run; their waits return at once.
  void drop_queued();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tarnwick::base
