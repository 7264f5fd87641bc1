/*
 * Starts a program with posix_spawn, with its standard output and error sent to files in a
 * temporary folder. It waits for the program to end and then reads both files back; the folder is
 * removed when the call returns.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

extern char** environ;

namespace tarnwick::fixtures {

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_folder) {
  TempFolder capture;
  const auto out_path = capture / "out";
  const auto err_path = capture / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opening without O_TRUNC is fine here because the capture folder is new on each call.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (!working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn takes `program` as a path and does not search PATH; the child gets this process's
  // environment.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ProgramRun run;
  // A child ended by a signal is reported the way a shell reports it: SIGKILL (9) gives 128 + 9 =
  // 137.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

}  // namespace tarnwick::fixtures
