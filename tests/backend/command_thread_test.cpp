// The command thread: work leaves the caller at once and runs on one other thread in the order
// it was posted, whoever posts it, and a failing piece of work does not stop the next.
#include "backend/command_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// What the work saw, filled on the command thread and read after it ended.
struct Record {
  base::Mutex mutex;
  std::vector<std::pair<int, int>> done GUARDED_BY(mutex);  // (poster, index) in running order
  std::vector<std::thread::id> threads GUARDED_BY(mutex);

  void add(int poster, int index) {
    base::MutexLock lock(mutex);
    done.emplace_back(poster, index);
    threads.push_back(std::this_thread::get_id());
  }
};

TEST(CommandThread, RunsWorkOffTheCallersThreadOneAtATimeInPostingOrder) {
  Record record;
  std::promise<void> release;
  bool held_until_released = false;
  {
    backend::CommandThread commands;
    // A long first command: the posts below must return while it still runs.
    ASSERT_TRUE(commands.post([&, gate = release.get_future().share()] {
      held_until_released = gate.wait_for(10s) == std::future_status::ready;
      record.add(0, -1);
    }));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(commands.post([&, i] { record.add(0, i); }));
    {
      base::MutexLock lock(record.mutex);
      EXPECT_TRUE(record.done.empty()) << "nothing ran on the posting thread";
    }
    release.set_value();
  }  // the destructor lets the queued work finish

  EXPECT_TRUE(held_until_released);
  base::MutexLock lock(record.mutex);
  ASSERT_EQ(record.done.size(), 51u);
  for (int i = 0; i < 51; ++i) EXPECT_EQ(record.done[i], std::make_pair(0, i - 1));
  for (const auto& id : record.threads) {
    EXPECT_EQ(id, record.threads.front()) << "one thread runs all the work";
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(CommandThread, KeepsEachPostersOrderWhenSeveralThreadsPostAtOnce) {
  constexpr int posters = 4, each = 200;
  Record record;
  {
    backend::CommandThread commands;
    std::vector<std::thread> threads;
    for (int poster = 0; poster < posters; ++poster) {
      threads.emplace_back([&, poster] {
        for (int i = 0; i < each; ++i)
          (void)commands.post([&, poster, i] { record.add(poster, i); });
      });
    }
    for (auto& thread : threads) thread.join();
  }

  base::MutexLock lock(record.mutex);
  ASSERT_EQ(record.done.size(), static_cast<size_t>(posters * each));
  std::vector<int> next(posters, 0);
  for (const auto& [poster, index] : record.done) EXPECT_EQ(index, next[poster]++) << poster;
}

TEST(CommandThread, WorkThatThrowsDoesNotStopTheWorkAfterIt) {
  Record record;
  {
    backend::CommandThread commands;
    ASSERT_TRUE(commands.post([] { throw std::runtime_error("a library fault"); }));
    ASSERT_TRUE(commands.post([] { throw 42; }));
    ASSERT_TRUE(commands.post([&] { record.add(0, 0); }));
  }
  base::MutexLock lock(record.mutex);
  EXPECT_EQ(record.done, (std::vector<std::pair<int, int>>{{0, 0}}));
}

}  // namespace
}  // namespace tarnwick
