/*
 * Holds the fixed list of shell commands the page may call for the window "main", together with
 * the checks and answer texts built on that list. A name is first classed as a shell command by
 * its colon, then must match an entry exactly to be permitted; a permitted command that the shell
 * does not carry out gets the not-supported text instead.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace tarnwick::shell {
namespace {

// The default permissions of the shell's core facilities, plus setting the title and the open
// dialog. Nothing that closes, moves or resizes the window, no save dialog and no message box.
constexpr std::array<std::string_view, 94> permissions{
    // application
    "app:version",
    "app:name",
    "app:identifier",
    "app:shell_version",
    "app:bundle_type",
    "app:supports_multiple_windows",
    "app:register_listener",
    "app:remove_listener",
    // event
    "event:listen",
    "event:unlisten",
    "event:emit",
    "event:emit_to",
    // window: queries, the maximise toggle and the title
    "window:title",
    "window:theme",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:scale_factor",
    "window:current_monitor",
    "window:primary_monitor",
    "window:available_monitors",
    "window:monitor_from_point",
    "window:cursor_position",
    "window:list",
    "window:activity_name",
    "window:scene_identifier",
    "window:is_always_on_top",
    "window:is_closable",
    "window:is_decorated",
    "window:is_enabled",
    "window:is_focused",
    "window:is_fullscreen",
    "window:is_maximizable",
    "window:is_maximized",
    "window:is_minimizable",
    "window:is_minimized",
    "window:is_resizable",
    "window:is_visible",
    "window:toggle_maximize",
    "window:set_title",
    // web view
    "webview:list",
    "webview:position",
    "webview:size",
    "webview:toggle_devtools",
    // path
    "path:basename",
    "path:dirname",
    "path:extname",
    "path:is_absolute",
    "path:join",
    "path:normalize",
    "path:resolve",
    "path:resolve_directory",
    // image
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // menu
    "menu:new",
    "menu:create_default",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:items",
    "menu:get",
    "menu:text",
    "menu:set_text",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:is_checked",
    "menu:set_checked",
    "menu:set_accelerator",
    "menu:set_icon",
    "menu:popup",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_help_menu",
    "menu:set_as_windows_menu",
    // tray
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_icon_as_template",
    "tray:set_menu",
    "tray:set_title",
    "tray:set_tooltip",
    "tray:set_visible",
    "tray:set_temp_folder",
    "tray:set_menu_on_left_click",
    "tray:set_show_menu_on_left_click",
    // resources
    "resources:close",
    // native dialog
    "dialog:open",
};

}  // namespace

// A colon anywhere counts, so ":x" and "x:" are shell commands too, and only is_permitted decides
// whether they may run.
bool is_shell_command(std::string_view name) { return name.find(':') != std::string_view::npos; }

// The span views the static array, so it stays valid for the whole run. The array's declared size
// of 94 must change whenever an entry is added or removed.
std::span<const std::string_view> main_window_permissions() { return permissions; }

// A linear, exact and case-sensitive comparison over the list: "Dialog:open" and "dialog:save" are
// both refused.
bool is_permitted(std::string_view name) {
  return std::ranges::find(permissions, name) != permissions.end();
}

// The name is inserted verbatim, unescaped: "window:close" gives "Command window:close not allowed
// on window main".
std::string not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed on window main", name);
}

// This is kept apart from not_allowed_text so the page can tell a refused command from one that is
// permitted but not carried out here.
std::string not_supported_text(std::string_view name) {
  return fmt::format("Command {} is not supported by this shell", name);
}

}  // namespace tarnwick::shell
