// The seam between the desktop shell and the backend: one call in, one answer out, events on
// the side. The shell only carries these; all behaviour lives behind `dispatch_command`.
//
// A call is a command name, one JSON value of arguments, the calling window, the application
// handle, the managed `JobControl` and a reply that must be answered exactly once, with a JSON
// value or an error text. Synchronous commands answer before `dispatch_command` returns; the
// asynchronous ones (`compress_pdfs`, `check_for_update`, `download_update`) answer later from
// a task thread, so the shell must accept replies and events from any thread. Calls come one
// at a time. See docs/architecture.md (Threads).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarnwick::backend {

// The managed batch state; the shell owns one for the whole process (backend/job_control.h).
struct JobControl;

// Answers and event payloads keep their keys in the order the records declare them.
using Json = nlohmann::ordered_json;
using Answer = Result<Json>;

// The window that made a call. `emit` delivers an event to every listener of the application;
// it may be called from any thread and its failures are ignored.
struct Window {
  std::string label = "main";
  std::function<void(const std::string& event, const Json& payload)> emit;
};

// What commands may ask of the application.
struct App {
  // The process's arguments, the program's own path first.
  std::vector<std::string> arguments;
  // The application's cache folder, or the shell's error text ("unknown path").
  std::function<Result<std::filesystem::path>()> cache_folder;
  // Ends the application with the status; may return before the process ends.
  std::function<void(int status)> exit;
};

struct Call {
  std::string name;
  nlohmann::json args;
  Window window;
  App* app = nullptr;
  JobControl* control = nullptr;
  // Called exactly once, from any thread.
  std::function<void(Answer)> reply;
};

// Runs the named command. Returns false, leaving the call unanswered, when the name is not a
// command; the shell then answers "Command {name} not found" (see `command_not_found`).
bool dispatch_command(Call call);

// The shell's answer to an unknown command.
std::string command_not_found(const std::string& name);

// The command table as the page's client is checked against it (ui/src/api/commands.json holds
// a copy): a list in table order of {"name", "mode" ("sync" or "async"), "keys": [{"key",
// "kind", "optional"}, ...] in reading order}.
Json command_table_json();

}  // namespace tarnwick::backend
