// The updater's settings as this build fixes them.
#include <fmt/format.h>

#include "backend/updater.h"
#include "backend/updater_trusted_roots.h"

#ifndef TARNWICK_UPDATE_HOST
#error "TARNWICK_UPDATE_HOST must name the update host (set by the build)"
#endif

namespace updater {
namespace {

// Stands in for the platform's opener until the backend provides it.
Status open_with_system_opener(const std::string& target) {
  return fail(fmt::format("Could not open item: no opener in this build for {}", target));
}

}  // namespace

UpdaterConfig built_in_updater_config() {
  UpdaterConfig config;
  config.download_base = fmt::format("https://{}/tarnwick/downloads/", TARNWICK_UPDATE_HOST);
  config.trusted_roots_pem = std::string(updater_detail::built_in_trusted_roots());
  config.open_item = open_with_system_opener;
  return config;
}

}  // namespace updater
