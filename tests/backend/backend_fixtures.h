// What the command-surface tests share: calls made the way the shell makes them, PDFs with
// photographs for the batch, and a folder that even root cannot write into.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/command_channel.h"
#include "backend/job_control.h"
#include "base/mutex.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick::fixtures {

struct Event {
  std::string name;
  backend::Json payload;
};

// The events of one call, recorded from any thread.
struct EventLog {
  base::Mutex mutex;
  std::vector<Event> events GUARDED_BY(mutex);
  std::vector<Event> snapshot();
};

// One call through `dispatch_command`, waited for until it answers.
struct Invocation {
  bool handled = false;
  backend::Answer answer;
  std::vector<Event> events;
  // How often the call was answered; read it after async_runtime::wait_idle() to see late
  // answers of asynchronous commands.
  std::shared_ptr<std::atomic<int>> replies;
};

// The error text of an answer, or a description of the unexpected success (so that a failing
// expectation reads well instead of touching an empty error).
std::string error_of(const backend::Answer& answer);
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<success>") : result.error().text();
}

// Parses `args_json` (a JSON text) and makes the call with the given state; `on_event` runs
// on the emitting thread after each event is recorded.
Invocation invoke(const std::string& name, const std::string& args_json,
                  backend::JobControl* control = nullptr, backend::App* app = nullptr,
                  std::function<void(const Event&)> on_event = {});

// The same with a JSON value.
Invocation invoke_json(const std::string& name, const nlohmann::json& args,
                       backend::JobControl* control = nullptr, backend::App* app = nullptr,
                       std::function<void(const Event&)> on_event = {});

// A one-page PDF that draws a Flate-compressed RGB photograph-like image (noise over a gradient,
// `seed` varies it) of side x side pixels over the whole page: the engine re-encodes it.
std::filesystem::path photo_pdf(const std::filesystem::path& path, unsigned seed, int side = 160,
                                const WriteOptions& options = {});

// Writes an executable script at `path` that appends its arguments, one per line followed by
// a line "--", to `record`; returns the script's path.
std::filesystem::path recording_script(const std::filesystem::path& path,
                                       const std::filesystem::path& record, int exit_status = 0);

// The lines a recording script wrote, waiting up to ten seconds for `count` "--" ends.
std::vector<std::string> recorded_lines(const std::filesystem::path& record, size_t count);

}  // namespace tarnwick::fixtures
