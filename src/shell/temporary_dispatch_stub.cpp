// TEMPORARY, until the backend's dispatcher lands; see temporary_backend_stub.h.
#include <filesystem>

#include <fmt/format.h>

#include "backend/command_channel.h"
#include "shell/temporary_backend_stub.h"

namespace backend {

bool dispatch_command(Call call) {
  if (call.name != "startup_files") return false;
  Json files = Json::array();
  // Starts at 1 to skip argument 0, the program's own name.
  for (size_t i = 1; i < call.app->arguments.size(); ++i) {
    const auto& argument = call.app->arguments[i];
    std::error_code error;
    // Keeps an argument only if it ends in ".pdf" and is an existing regular file. The error-code
    // overload reports a failed check as false instead of throwing.
    if (argument.ends_with(".pdf") && std::filesystem::is_regular_file(argument, error)) {
      files.push_back(argument);
    }
  }
  call.reply(files);
  return true;
}

// For "x" this gives "Command x not found".
std::string command_not_found(const std::string& name) {
  return fmt::format("Command {} not found", name);
}

}  // namespace backend
