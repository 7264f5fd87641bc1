#include "shell/app_config.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarnwick::shell {

std::string content_security_policy() {
  // The command channel is a script message handler, which the policy does not govern, so
  // connect-src names only the service.
  std::array<std::string, 5> directives{
      fmt::format("default-src 'self' {}", page_origin),
      fmt::format("img-src 'self' {} data: blob:", page_origin),
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
      fmt::format("connect-src {}", service_origin),
  };
  return fmt::format("{}", fmt::join(directives, "; "));
}

Result<AppConfig> build_app_config(std::span<const EmbeddedFile> page) {
  if (!find_embedded_file(page, "/index.html")) {
    return fail("the embedded page has no /index.html");
  }
  AppConfig config;
  config.identity.default_icon = window_icon();
  config.windows.push_back(WindowRecord{});
  config.content_security_policy = content_security_policy();
  config.page = page;
  return config;
}

std::string start_page_address(const WindowRecord& window) {
  return fmt::format("{}/{}", page_origin, window.start_page);
}

}  // namespace tarnwick::shell
