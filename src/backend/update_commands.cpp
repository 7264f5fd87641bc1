// The updater's four commands on the command surface: argument reading, threads and answers.
// The two network commands run as tasks of the async runtime and answer from there.
#include "detail/update_commands.h"

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "backend/async_runtime.h"
#include "backend/command_args.h"
#include "backend/platform.h"
#include "base/text.h"
#include "updater/updater.h"

namespace tarnwick::updater {

// The named record `UpdateManifest` as an argument kind (found by the argument reader through
// the record's namespace). The description names the problem, never a value.
static Status read_value(const nlohmann::json& json, UpdateManifest& out) {
  auto manifest = manifest_from_json(json);
  if (!manifest) return fail(manifest.error());
  out = std::move(*manifest);
  return {};
}

}  // namespace tarnwick::updater

namespace tarnwick::backend {
namespace {

// Runs `work(call)` and answers with its value or its text; texts travel to the page as JSON
// strings, so they are made valid UTF-8, and an exception becomes "{lead}{reason}".
template <class Work>
void answer_with(const Call& call, std::string_view lead, Work&& work) {
  Answer answer;
  try {
    answer = std::forward<Work>(work)(call);
  } catch (const std::exception& error) {
    answer = fail(fmt::format("{}{}", lead, error.what()));
  } catch (...) {
    answer = fail(fmt::format("{}unknown failure", lead));
  }
  if (!answer) answer = fail(base::lossy_utf8(answer.error()));
  if (call.reply) call.reply(std::move(answer));
}

// Hands the call to a task of the async runtime, which reads its arguments and answers it;
// when no task can start, the call is answered with "{lead}{why}" at once.
template <class Work>
void answer_in_task(Call call, std::string_view lead, Work work) {
  auto reply = call.reply;
  auto started =
      async_runtime::spawn([call = std::move(call), lead, work] { answer_with(call, lead, work); });
  if (!started && reply) reply(fail(started.error().with_context(lead)));
}

// The updater's view of the calling window and application.
updater::Host host_of(const Call& call) {
  updater::Host host;
  host.emit = call.window.emit;
  if (call.app != nullptr) {
    host.cache_folder = call.app->cache_folder;
    host.exit = call.app->exit;
  }
  return host;
}

// The commands' settings, with the platform's opener unless a test put one of its own.
updater::UpdaterConfig command_config() {
  updater::UpdaterConfig config = updater::command_config();
  if (!config.open_item) {
    config.open_item = [](const std::string& target) {
      return platform::open(target, /*reveal=*/false);
    };
  }
  return config;
}

Answer check(const Call&) {
  auto manifest = updater::check_for_update(command_config());
  if (!manifest) return fail(manifest.error());
  return Json(updater::manifest_json(*manifest));
}

Answer download(const Call& call) {
  auto args = read_arguments<updater::UpdateManifest>(call.name, call.args, {"manifest"});
  if (!args) return fail(args.error());
  auto path = updater::download_update(host_of(call), std::get<0>(*args), command_config());
  if (!path) return fail(path.error());
  return Json(*path);
}

Answer install(const Call& call) {
  auto args = read_arguments<PathArg>(call.name, call.args, {"path"});
  if (!args) return fail(args.error());
  auto installed = updater::install_update(host_of(call), std::get<0>(*args), command_config());
  if (!installed) return fail(installed.error());
  return Json(nullptr);
}

Answer open_download(const Call& call) {
  auto args = read_arguments<std::string>(call.name, call.args, {"url"});
  if (!args) return fail(args.error());
  auto opened = updater::open_update_download(std::get<0>(*args), command_config());
  if (!opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace

void check_for_update(Call call) { answer_in_task(std::move(call), "Update task failed: ", check); }

void download_update(Call call) {
  answer_in_task(std::move(call), "Update download task failed: ", download);
}

void install_update(Call call) { answer_with(call, "install_update failed: ", install); }

void open_update_download(Call call) {
  answer_with(call, "open_update_download failed: ", open_download);
}

}  // namespace tarnwick::backend
