// The desktop program puts the work it does off its window's thread below that thread's
// priority: a batch on every processor must leave the window its frames. Its own program: the
// choice holds for the whole process.
#include "base/background_work.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "backend/command_thread.h"
#include "base/helper_pool.h"
#include "detail/async_runtime.h"

namespace tarnwick {
namespace {

int own_niceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(BackgroundWork, CommandsTasksAndHelpersRunBelowTheThreadThatChoseIt) {
  if (base::pool_helpers() == 0) GTEST_SKIP() << "one processor: the pool has no helpers";
  const int window = own_niceness();
  base::put_background_work_below_this_thread();
  const int expected = std::min(window + base::kBackgroundNiceness, 19);

  std::atomic<int> command = -100;
  {
    backend::CommandThread commands;
    ASSERT_TRUE(commands.post([&] { command = own_niceness(); }));
  }  // ends once its work has run
  EXPECT_EQ(command.load(), expected);

  std::atomic<int> task = -100;
  ASSERT_TRUE(backend::detail::async_runtime::spawn([&] { task = own_niceness(); }));
  backend::detail::async_runtime::wait_idle();
  EXPECT_EQ(task.load(), expected);

  // Not waited for until it has run, so that a helper, not this thread, runs it.
  base::HelperLane lane(1);
  std::atomic<int> helper = -100;
  const auto ticket = lane.submit([&] { helper = own_niceness(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (helper.load() == -100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(lane.wait(ticket));
  EXPECT_EQ(helper.load(), expected);
  EXPECT_EQ(own_niceness(), window);
}

}  // namespace
}  // namespace tarnwick
