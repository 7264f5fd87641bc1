// tarnwick-invoke: one call of the desktop program's command surface from a terminal, made
// exactly as the shell makes it (a JobControl, a window whose events are recorded, the
// asynchronous commands awaited). For developers and the page's end-to-end tests; not part of
// either program.
//
//   tarnwick-invoke NAME ['ARGS-JSON'] [LAUNCH-ARGUMENT...]
//   tarnwick-invoke --commands
//
// Prints every event as one JSON line {"event":NAME,"payload":...} as it arrives, then the
// answer as the last line, {"ok":VALUE} or {"error":TEXT}; exits 0 after "ok", 1 after
// "error", 2 after a usage mistake. ARGS-JSON defaults to {}; "-" reads it from standard input
// (for arguments longer than one command-line argument may be). LAUNCH-ARGUMENTs follow the
// program's own path in the application's arguments (what `startup_files` sees).
//
// --commands prints the command table as JSON (backend::command_table_json, two-space indent):
// `tarnwick-invoke --commands > ui/src/api/commands.json` renews the page's copy.
//
// Environment: TARNWICK_INVOKE_OPENER names the program that stands in for the desktop's
// opener and file manager (so that tests never start a real one); TARNWICK_INVOKE_CACHE_DIR
// names the application's cache folder (unknown without it).
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/command_channel.h"
#include "backend/job_control.h"
#include "base/allocator.h"
#include "base/helper_pool.h"
#include "base/output_file.h"
#include "detail/async_runtime.h"
#include "detail/batch.h"
#include "detail/platform.h"

namespace tarnwick {
namespace {

using backend::Answer;
using backend::Json;

std::mutex output_mutex;

void print_line(const Json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

int usage() {
  std::cerr << "usage: tarnwick-invoke NAME ['ARGS-JSON'] [LAUNCH-ARGUMENT...]\n"
               "       tarnwick-invoke --commands\n";
  return 2;
}

backend::App make_app(int argc, char** argv) {
  backend::App app;
  app.arguments.push_back("tarnwick");
  for (int i = 3; i < argc; ++i) app.arguments.push_back(argv[i]);
  app.cache_folder = []() -> Result<std::filesystem::path> {
    const char* folder = std::getenv("TARNWICK_INVOKE_CACHE_DIR");
    if (folder == nullptr || *folder == '\0') return fail("unknown path");
    return std::filesystem::path(folder);
  };
  app.exit = [](int) {};  // the answer is printed first; the tool then ends by itself
  return app;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  // As the desktop program does: a stop in the middle of a command leaves no temporaries.
  base::remove_pending_outputs_on_signals();
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  if (argc < 2) return usage();
  if (std::string_view(argv[1]) == "--commands") {
    if (argc != 2) return usage();
    std::cout << backend::command_table_json().dump(2) << '\n';
    return 0;
  }
  nlohmann::json args = nlohmann::json::object();
  if (argc >= 3) {
    try {
      args = std::string_view(argv[2]) == "-" ? nlohmann::json::parse(std::cin)
                                              : nlohmann::json::parse(argv[2]);
    } catch (const nlohmann::json::exception& error) {
      std::cerr << "tarnwick-invoke: ARGS-JSON is not JSON: " << error.what() << '\n';
      return usage();
    }
  }
  if (const char* opener = std::getenv("TARNWICK_INVOKE_OPENER"); opener && *opener) {
    backend::detail::platform::use_openers({opener, opener});
  }

  backend::App app = make_app(argc, argv);
  backend::JobControl control;
  std::promise<Answer> answered;
  backend::Call call;
  call.name = argv[1];
  call.args = std::move(args);
  call.window.emit = [](const std::string& event, const Json& payload) {
    print_line(Json{{"event", event}, {"payload", payload}});
  };
  call.app = &app;
  call.control = &control;
  call.reply = [&answered](Answer answer) { answered.set_value(std::move(answer)); };

  const std::string name = call.name;
  Answer answer = backend::dispatch_command(std::move(call))
                      ? answered.get_future().get()
                      : Answer(fail(backend::command_not_found(name)));
  backend::detail::async_runtime::wait_idle();
  if (answer) {
    print_line(Json{{"ok", *answer}});
    return 0;
  }
  print_line(Json{{"error", answer.error().text()}});
  return 1;
}
