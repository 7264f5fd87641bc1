// Spreading a call's tasks over helper threads, and the merge that opens its inputs that way.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "detail/parallel_tasks.h"
#include "engine/pdf_tools.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Runs `count` tasks and checks that each ran once and that task 0 ran on the calling thread;
// every task of the outer call runs a smaller call of its own.
void run_and_count(size_t count, int depth) {
  std::vector<std::atomic<int>> runs(count);
  std::thread::id first_ran_on;
  EXPECT_TRUE(engine::detail::run_tasks(count, [&](size_t i) {
    ++runs[i];
    if (i == 0) first_ran_on = std::this_thread::get_id();
    if (depth > 0) run_and_count(5, depth - 1);
  }));
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(runs[i], 1) << "task " << i;
  }
  if (count > 0) {
    EXPECT_EQ(first_ran_on, std::this_thread::get_id());
  }
}

TEST(ParallelTasksTest, EveryTaskRunsOnceWhateverTheHelpersAvailable) {
  run_and_count(0, 0);
  run_and_count(1, 0);
  run_and_count(37, 1);
  // Many callers at once, nested, take more helpers than the budget holds: the callers then
  // run the remaining tasks themselves.
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 8; ++caller) callers.emplace_back([] { run_and_count(20, 2); });
  for (std::thread& caller : callers) caller.join();
}

TEST(ParallelTasksTest, ATaskThatThrowsGivesTheCallTheLowestTasksErrorAndTheOthersRun) {
  struct Case {
    std::set<size_t> out_of_memory, damaged;
    std::string error;
  };
  const Case cases[] = {
      {{5}, {9}, "memory allocation failed"},
      {{9}, {5}, "share is damaged"},
      {{0}, {}, "memory allocation failed"},  // on the calling thread
      {{3, 11}, {}, "memory allocation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::atomic<int>> runs(12);
    auto ran = engine::detail::run_tasks(runs.size(), [&](size_t i) {
      ++runs[i];
      if (c.out_of_memory.contains(i)) throw std::bad_alloc();
      if (c.damaged.contains(i)) throw std::runtime_error("share is damaged");
    });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text(), c.error);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
  }
  run_and_count(20, 1);
}

TEST(ParallelTasksTest, MergeReportsTheFirstFailingInputInInputOrder) {
  fixtures::TempFolder folder;
  const fs::path small = fixtures::write(*fixtures::document(1), folder / "small.pdf");
  // Large files are opened first; their failures must still not hide an earlier input's.
  const fs::path large_locked =
      fixtures::write(*fixtures::document(60), folder / "large-locked.pdf",
                      {.encryption = fixtures::Encryption::aes_256, .user_password = "u"});
  const fs::path missing = folder / "missing.pdf";
  const fs::path not_pdf = fixtures::spit(folder / "text.pdf", "plain text");
  const struct {
    std::vector<fs::path> inputs;
    std::vector<pdf_tools::Password> passwords;
    const char* error;
  } cases[] = {
      {{small, missing, large_locked},
       {},
       "invalid_pdf|IO error: No such file or directory (os error 2)"},
      {{small, large_locked, missing}, {}, "encrypted_pdf|Password required"},
      {{not_pdf, large_locked}, {}, "invalid_pdf|couldn't parse input: invalid file header"},
      {{small, small, large_locked, not_pdf},
       {std::nullopt, std::nullopt, "wrong"},
       "wrong_password|Incorrect PDF password"},
      {{small, small, large_locked, not_pdf},
       {std::nullopt, std::nullopt, "u"},
       "invalid_pdf|couldn't parse input: invalid file header"},
  };
  for (const auto& c : cases) {
    auto merged = pdf_tools::merge(c.inputs, folder / "merged.pdf", c.passwords);
    ASSERT_FALSE(merged.has_value()) << c.error;
    EXPECT_EQ(merged.error().text(), c.error);
    EXPECT_FALSE(fs::exists(folder / "merged.pdf"));
  }
}

}  // namespace
}  // namespace tarnwick
