// Runs a program the way a user would and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::fixtures {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `working_folder` (the current folder when empty) and waits.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_folder = {});

}  // namespace tarnwick::fixtures
