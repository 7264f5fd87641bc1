/*
 * Chooses how web views paint. Software GL is assumed when `LIBGL_ALWAYS_SOFTWARE` says yes or the
 * device folder holds no entry whose name starts with "renderD", and then painting happens on the
 * processor instead of composited.
 */
#include "shell/web_view_painting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tarnwick::shell {
namespace {

bool has_render_node(const std::filesystem::path& device_folder) {
  std::error_code error;
  // A folder that cannot be opened or read stops the loop with an error and counts as having no
  // render node, so painting falls back to the processor.
  for (std::filesystem::directory_iterator entry(device_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// The match ignores case: "YES" and "True" say yes, while "", "0" and "no" do not.
bool says_yes(std::string_view value) {
  std::string lower(value);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 4> yes{"1", "true", "y", "yes"};
  return std::ranges::find(yes, lower) != yes.end();
}

}  // namespace

bool gl_is_software(const std::filesystem::path& device_folder, std::string_view always_software) {
  return says_yes(always_software) || !has_render_node(device_folder);
}

WebViewPainting choose_web_view_painting(const std::filesystem::path& device_folder) {
  // An unset variable is treated as empty text, which says no.
  const char* always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return gl_is_software(device_folder, always_software ? always_software : "")
             ? WebViewPainting::on_processor
             : WebViewPainting::composited;
}

}  // namespace tarnwick::shell
