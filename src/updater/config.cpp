// The updater's settings as this build fixes them, and the ones the commands use.
#include <optional>

#include <fmt/format.h>

#include "base/mutex.h"
#include "detail/trusted_roots.h"
#include "updater/updater.h"

#ifndef TARNWICK_UPDATE_HOST
#error "TARNWICK_UPDATE_HOST must name the update host (set by the build)"
#endif

namespace tarnwick::updater {
namespace {

// Holds the updater settings that the commands use behind one mutex, so threads may read and
// replace them at once.
struct CommandConfig {
  base::Mutex mutex;
  std::optional<UpdaterConfig> config GUARDED_BY(mutex);  // built in when empty
};

CommandConfig& command_state() {
  static CommandConfig state;
  return state;
}

}  // namespace

UpdaterConfig built_in_updater_config() {
  UpdaterConfig config;
  config.download_base = fmt::format("https://{}/tarnwick/downloads/", TARNWICK_UPDATE_HOST);
  config.trusted_roots_pem = std::string(updater::detail::built_in_trusted_roots());
  return config;
}

// On first use, with nothing set yet, the built-in settings are filled in. A copy is returned, so
// the caller holds nothing that is shared with the lock.
UpdaterConfig command_config() {
  CommandConfig& state = command_state();
  base::MutexLock lock(state.mutex);
  if (!state.config) state.config = built_in_updater_config();
  return *state.config;
}

// Replaces whatever is stored, built-in settings included, for every later `command_config`.
void use_command_config(UpdaterConfig config) {
  CommandConfig& state = command_state();
  base::MutexLock lock(state.mutex);
  state.config = std::move(config);
}

}  // namespace tarnwick::updater
