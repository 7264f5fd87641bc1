// The desktop program's built-in configuration: its identity, the one window it opens, the
// content-security policy of the page, and the embedded page. Built once at start-up, then
// read-only; nothing of it comes from a file, the environment or the command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/embedded_page.h"
#include "shell/window_icon.h"

namespace tarnwick::shell {

// The scheme under which the web view reaches the embedded page, and the page's origin.
inline constexpr std::string_view page_scheme = "tarnwick";
inline constexpr std::string_view page_origin = "tarnwick://localhost";

struct AppIdentity {
  std::string product_name = "Tarnwick";
  std::string version = TARNWICK_VERSION_TEXT;
  // Names the program's cache and data folders, its desktop entry and its windows' class.
  std::string identifier = "app.tarnwick.Tarnwick";
  std::string package_name = "tarnwick";
  std::string description = "Fast, private, local PDF compression";
  // Every window's icon unless it has its own; the open dialog's too.
  WindowIcon default_icon;
};

struct Rgba {
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowRecord {
  std::string label = "main";
  std::string start_page = "index.html";  // a key of the embedded page, without its slash
  std::string title = "Tarnwick";
  int width = 1000;  // inner size, logical pixels
  int height = 660;
  int min_width = 820;
  int min_height = 560;
  Rgba background{244, 245, 240, 255};
};

struct AppConfig {
  AppIdentity identity;
  std::vector<WindowRecord> windows;
  std::string content_security_policy;
  std::span<const EmbeddedFile> page;
};

// The https origin of the maker's service, which the policy lets the page connect to.
inline constexpr std::string_view service_origin = "https://tarnwick.app";

// The policy under which the page runs: its own origin for scripts and everything not named,
// also data and blob images, inline styles, data fonts, and connections to the service only.
std::string content_security_policy();

// The configuration over `page`, with the embedded window icon. Error "the embedded page has no
// /index.html" when the page lacks its entry document.
Result<AppConfig> build_app_config(std::span<const EmbeddedFile> page);

// The address of a window's start page under the page scheme.
std::string start_page_address(const WindowRecord& window);

}  // namespace tarnwick::shell
