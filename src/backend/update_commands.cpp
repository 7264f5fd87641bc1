// The updater's commands: its settings for them, with the platform's opener, and its view of
// the calling window and application.
#include "detail/update_commands.h"

#include <string>
#include <utility>

#include "detail/platform.h"
#include "updater/updater.h"

namespace tarnwick::backend::detail {

Status ValueReader<updater::UpdateManifest>::read(const nlohmann::json& json,
                                                  updater::UpdateManifest& out) {
  auto manifest = updater::manifest_from_json(json);
  if (!manifest) return fail(manifest.error());
  out = std::move(*manifest);
  return {};
}

namespace {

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

}  // namespace

Answer check_for_update() {
  auto manifest = updater::check_for_update(command_config());
  if (!manifest) return fail(manifest.error());
  return Json(updater::manifest_json(*manifest));
}

Answer download_update(const Call& call, const updater::UpdateManifest& manifest) {
  auto path = updater::download_update(host_of(call), manifest, command_config());
  if (!path) return fail(path.error());
  return Json(*path);
}

Answer install_update(const Call& call, const std::string& path) {
  auto installed = updater::install_update(host_of(call), path, command_config());
  if (!installed) return fail(installed.error());
  return Json(nullptr);
}

Answer open_update_download(const std::string& url) {
  auto opened = updater::open_update_download(url, command_config());
  if (!opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace tarnwick::backend::detail
