// The process-wide helper pool: every task runs once, a lane never has more helpers than it
// asked for, an owner that waits runs its own queued tasks (so nested and concurrent lanes never
// deadlock), dropped tasks never run, and a task that throws fails only its own wait. Run under
// ThreadSanitizer too.
#include "base/helper_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace tarnwick {
namespace {

using base::HelperLane;

// Tracks how many of a lane's tasks run at once, and on which threads.
struct Concurrency {
  std::atomic<size_t> now{0};
  std::atomic<size_t> most{0};
  base::Mutex mutex;
  std::set<std::thread::id> threads GUARDED_BY(mutex);

  void enter() {
    const size_t running = ++now;
    size_t seen = most.load();
    while (running > seen && !most.compare_exchange_weak(seen, running)) {
    }
    base::MutexLock lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  void leave() { --now; }
  size_t thread_count() {
    base::MutexLock lock(mutex);
    return threads.size();
  }
};

// Submits `count` tasks to a lane of `helpers`, each running `inner` nested tasks on a lane of
// its own, then waits for them in submission order; checks that each ran once.
void run_lane(size_t helpers, size_t count, size_t inner, Concurrency* tracked = nullptr) {
  std::vector<std::atomic<int>> runs(count);
  HelperLane lane(helpers);
  std::vector<HelperLane::Ticket> tickets;
  for (size_t i = 0; i < count; ++i) {
    tickets.push_back(lane.submit([&, i] {
      if (tracked) tracked->enter();
      ++runs[i];
      if (inner > 0) run_lane(2, inner, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (tracked) tracked->leave();
    }));
  }
  for (const HelperLane::Ticket ticket : tickets) lane.wait(ticket);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;
}

TEST(HelperPoolTest, UsableProcessorsAndHelpers) {
  EXPECT_GE(base::usable_processors(), 1u);
  EXPECT_EQ(base::pool_helpers(), base::usable_processors() - 1);
}

TEST(HelperPoolTest, EveryTaskRunsOnceWithinTheLanesHelperLimit) {
  for (size_t helpers : {0u, 1u, 3u, 64u}) {
    SCOPED_TRACE(helpers);
    Concurrency tracked;
    run_lane(helpers, 40, 0, &tracked);
    // At once: the helpers it may have, the pool's at most, and the owner. Over the run the
    // pool may lend it different helpers, so only a lane without helpers stays on one thread.
    const size_t bound = std::min(helpers, base::pool_helpers()) + 1;
    EXPECT_LE(tracked.most.load(), bound);
    EXPECT_LE(tracked.thread_count(), helpers == 0 ? 1 : base::pool_helpers() + 1);
  }
}

TEST(HelperPoolTest, WithoutHelpersTheOwnerRunsTasksInTheOrderItWaits) {
  HelperLane lane(0);
  std::vector<int> order;
  std::vector<HelperLane::Ticket> tickets;
  for (int i = 0; i < 4; ++i) {
    tickets.push_back(lane.submit([&order, i] { order.push_back(i); }));
  }
  lane.wait(tickets[2]);
  lane.wait(tickets[0]);
  lane.wait(tickets[3]);
  lane.wait(tickets[1]);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 3, 1}));
}

TEST(HelperPoolTest, ManyOwnersWithNestedLanesShareThePoolWithoutDeadlock) {
  std::vector<std::thread> owners;
  for (int owner = 0; owner < 8; ++owner) {
    owners.emplace_back([] { run_lane(base::pool_helpers(), 24, 6); });
  }
  for (std::thread& owner : owners) owner.join();
}

TEST(HelperPoolTest, DroppedTasksNeverRunAndTheirWaitsReturn) {
  std::atomic<int> ran{0};
  std::atomic<bool> holding{false}, release{false};
  {
    HelperLane lane(1);
    // The first task holds the lane's one helper (if the pool has one) until released.
    const HelperLane::Ticket first = lane.submit([&] {
      holding = true;
      while (!release.load()) std::this_thread::yield();
      ++ran;
    });
    std::vector<HelperLane::Ticket> rest;
    for (int i = 0; i < 10; ++i) rest.push_back(lane.submit([&] { ++ran; }));
    while (base::pool_helpers() > 0 && !holding.load()) std::this_thread::yield();
    lane.drop_queued();
    for (const HelperLane::Ticket ticket : rest) lane.wait(ticket);
    release = true;
    lane.wait(first);
    // Without a helper the first task was dropped as well.
    EXPECT_EQ(ran.load(), base::pool_helpers() > 0 ? 1 : 0);
  }
  // A lane that goes away with queued tasks drops them and waits for the running one. The
  // running task ends only once the queued ones are gone (their closures destroyed), however
  // slowly the owner gets to its destructor; a lane that ran them instead would keep it going
  // until the bound below and then count them.
  std::atomic<bool> started{false};
  {
    HelperLane lane(1);
    auto queued = std::make_shared<int>(0);
    // The task holds its own weak pointer: the lane's destructor, which the task outlasts, runs
    // after every variable declared below the lane is gone.
    lane.submit([&, watch = std::weak_ptr<int>(queued)] {
      started = true;
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!watch.expired() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::yield();
      }
      ++ran;
    });
    for (int i = 0; i < 10; ++i) lane.submit([&, queued] { ran += 100; });
    queued.reset();
    while (base::pool_helpers() > 0 && !started.load()) std::this_thread::yield();
  }
  EXPECT_LT(ran.load(), 100);
}

// The stop signals go to the program's own threads, never to a helper: every one that the
// clean-up of pending outputs handles, the terminal closing and the quit key among them.
TEST(HelperPoolTest, HelpersNeverTakeTheStopSignals) {
  if (base::pool_helpers() == 0) GTEST_SKIP() << "no helpers on one processor";
  HelperLane lane(1);
  std::atomic<bool> on_helper{false}, held{false};
  const std::thread::id owner = std::this_thread::get_id();
  // The owner runs a task itself once it waits, so it waits only after a helper has had the
  // time to take the task; a busy machine may still leave it to the owner, and then it retries.
  for (int attempt = 0; attempt < 20 && !on_helper.load(); ++attempt) {
    std::atomic<bool> taken{false};
    const auto ticket = lane.submit([&] {
      taken = true;
      if (std::this_thread::get_id() == owner) return;
      sigset_t current;
      pthread_sigmask(SIG_BLOCK, nullptr, &current);
      held = sigismember(&current, SIGHUP) == 1 && sigismember(&current, SIGINT) == 1 &&
             sigismember(&current, SIGQUIT) == 1 && sigismember(&current, SIGTERM) == 1;
      on_helper = true;
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!taken.load() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    lane.wait(ticket);
  }
  ASSERT_TRUE(on_helper.load());
  EXPECT_TRUE(held.load());
}

size_t threads_of_process() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                           std::filesystem::directory_iterator{}));
}

// Building a lane costs no thread: a run builds its image lane before it knows whether any image
// is to be worked on, and most documents have none. The pool starts with the first task.
TEST(HelperPoolTest, HelpersStartWithTheFirstTaskNotTheFirstLane) {
  if (base::pool_helpers() == 0) GTEST_SKIP() << "no helpers on one processor";
  const size_t before = threads_of_process();
  {
    HelperLane idle(3);
    EXPECT_EQ(threads_of_process(), before);
  }
  HelperLane lane(3);
  std::atomic<bool> ran{false};
  lane.wait(lane.submit([&] { ran = true; }));
  EXPECT_TRUE(ran.load());
  // Only a process whose pool had not started yet (this test alone) sees them start here; a
  // sanitizer's runtime may start a thread of its own with the first thread made.
  if (before == 1) {
    EXPECT_GE(threads_of_process(), 1 + base::pool_helpers());
  }
}

TEST(HelperPoolTest, ATaskThatThrowsFailsItsOwnWaitAndTheLaneGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    Error error;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, Error::out_of_memory()},
      {"a library's exception", [] { throw std::runtime_error("share 3 is damaged"); },
       Error("share 3 is damaged")},
      {"not an exception", [] { throw 42; }, Error("unknown failure")},
  };
  // Without helpers the owner runs the tasks inside wait; with them, helpers do.
  for (const size_t helpers : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    HelperLane lane(helpers);
    std::atomic<int> ran{0};
    std::vector<HelperLane::Ticket> faulty, plain;
    for (int round = 0; round < 4; ++round) {
      for (const Case& c : cases) {
        faulty.push_back(lane.submit([&] {
          ++ran;
          c.fault();
        }));
        plain.push_back(lane.submit([&] { ++ran; }));
      }
    }
    for (size_t i = 0; i < faulty.size(); ++i) {
      const Case& c = cases[i % std::size(cases)];
      SCOPED_TRACE(c.name);
      auto waited = lane.wait(faulty[i]);
      ASSERT_FALSE(waited);
      EXPECT_EQ(waited.error(), c.error);
      EXPECT_TRUE(lane.wait(faulty[i])) << "a failure is reported once";
    }
    for (const HelperLane::Ticket ticket : plain) EXPECT_TRUE(lane.wait(ticket));
    EXPECT_EQ(ran.load(), 24);
  }
  // The pool's helpers that ran the faulty tasks still serve every lane.
  run_lane(3, 40, 2);
}

}  // namespace
}  // namespace tarnwick
