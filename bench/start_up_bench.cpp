// start_up_bench: what it costs to start a program, against another, in one run.
//   start_up_bench ROUNDS PROGRAM [ARGS...] -- PROGRAM [ARGS...]
// Runs the two commands one after the other, ROUNDS times each, interleaved so that other work
// on the machine falls on both alike; their standard output goes to /dev/null. Prints, per
// command, the median wall time from spawning to reaping in milliseconds and the median page
// faults (minor and major, from the child's resource usage), then the difference of the medians.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double milliseconds = 0;
  long faults = 0;
};

// One run of `command`; nothing when it cannot be started or does not exit with 0.
bool run_once(const std::vector<char*>& command, Sample& sample) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, command[0], &actions, nullptr, command.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  const auto end = std::chrono::steady_clock::now();
  sample.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  sample.faults = usage.ru_minflt + usage.ru_majflt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<char*>> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (rounds < 1 || commands.size() != 2 || commands[0].empty() || commands[1].empty()) {
    std::fprintf(stderr, "usage: start_up_bench ROUNDS PROGRAM [ARGS...] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  for (auto& command : commands) command.push_back(nullptr);
  std::vector<double> times[2];
  std::vector<long> faults[2];
  for (int round = 0; round < rounds; ++round) {
    for (int c = 0; c < 2; ++c) {
      Sample sample;
      if (!run_once(commands[c], sample)) {
        std::fprintf(stderr, "start_up_bench: %s failed\n", commands[c][0]);
        return 1;
      }
      times[c].push_back(sample.milliseconds);
      faults[c].push_back(sample.faults);
    }
  }
  for (int c = 0; c < 2; ++c) {
    std::printf("%-40s %8.2f ms %6ld faults\n", commands[c][0], median(times[c]),
                median(faults[c]));
  }
  std::printf("%-40s %8.2f ms %6ld faults\n", "difference", median(times[0]) - median(times[1]),
              median(faults[0]) - median(faults[1]));
  return 0;
}
