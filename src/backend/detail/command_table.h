// The command table: each command of the desktop program's command surface described once, by
// its name, its keys (with their kinds and whether they may be absent) in reading order,
// whether it answers on the calling thread or from a task of the async runtime, and its work.
// The dispatcher runs commands from it; the tests, the fuzz target and the page's checked-in
// copy (`command_table_json`, backend/command_channel.h) all read this same table.
//
// Immutable, built at compile time: thread-safe.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/command_channel.h"
#include "base/result.h"
#include "detail/command_args.h"

namespace tarnwick::backend::detail {

enum class CommandMode {
  // Answers before `dispatch_command` returns.
  sync,
  // Reads its arguments and does its work in a task of the async runtime, and answers from it.
  async,
};

struct Command {
  std::string_view name;
  CommandMode mode = CommandMode::sync;
  // In reading order. What the shell supplies (the window, `JobControl`, the application) is
  // not a key.
  std::span<const KeyDescription> keys;
  // Reads the arguments as the command does and stops there: nothing, or the argument error of
  // the first key that cannot be read. Never touches a file.
  Status (*read)(const nlohmann::json& args) = nullptr;
  // Reads the arguments, does the work and answers the call exactly once.
  void (*run)(Call call) = nullptr;
};

// Every command, in the order the page's contract lists them.
std::span<const Command> command_table();

// The command named exactly `name` (byte for byte), or nullptr.
const Command* find_command(std::string_view name);

}  // namespace tarnwick::backend::detail
