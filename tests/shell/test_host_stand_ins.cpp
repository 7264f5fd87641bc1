/*
 * Reads three optional environment variables and puts test replacements in place: one program for
 * both opener slots, and an updater configuration whose download base and PEM roots come from the
 * environment instead of the built-in ones.
 */
#include "shell/test_host_stand_ins.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/files.h"
#include "detail/platform.h"
#include "updater/updater.h"

namespace tarnwick::shell::detail {
namespace {

// An unset variable and one set to an empty string both give an empty string, so callers treat the
// two alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

Status use_test_stand_ins() {
  // The same program fills both entries given to use_openers, which the header names as the opener
  // and the file manager.
  if (const std::string opener = environment("TARNWICK_TEST_OPENER"); !opener.empty()) {
    backend::detail::platform::use_openers({opener, opener});
  }
  const std::string base = environment("TARNWICK_TEST_UPDATE_BASE");
  if (base.empty()) return {};
  // Only the prefix and suffix are checked, so any host and port between them is accepted as
  // written.
  if (!base.starts_with("https://") || !base.ends_with("/tarnwick/downloads/")) {
    return fail("TARNWICK_TEST_UPDATE_BASE must be https://HOST/tarnwick/downloads/");
  }
  const std::string roots_file = environment("TARNWICK_TEST_UPDATE_ROOTS");
  if (roots_file.empty()) return fail("TARNWICK_TEST_UPDATE_ROOTS must name a PEM file");
  auto roots = base::read_whole_file(roots_file);
  if (!roots) return fail(roots.error().with_context("TARNWICK_TEST_UPDATE_ROOTS: "));
  // Starting from the built-in configuration keeps every other field as built, so only the base
  // and the roots change.
  updater::UpdaterConfig config = updater::built_in_updater_config();
  config.download_base = base;
  config.trusted_roots_pem = std::move(*roots);
  updater::use_command_config(std::move(config));
  return {};
}

}  // namespace tarnwick::shell::detail
