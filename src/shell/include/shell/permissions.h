// The shell commands that the page may call on behalf of the window "main". A shell command's
// name has the form "facility:action" ("window:set_title"); names without a colon are the
// application's own commands, which the backend answers and no permission limits.
//
// Immutable data and pure functions: safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::shell {

// True for a name of the form "facility:action".
bool is_shell_command(std::string_view name);

// Every permitted shell command, grouped by facility.
std::span<const std::string_view> main_window_permissions();

bool is_permitted(std::string_view name);

// The answer to a shell command outside the permissions: "Command {name} not allowed on window
// main".
std::string not_allowed_text(std::string_view name);

// The answer to a permitted command that this shell does not carry out:
// "Command {name} is not supported by this shell".
std::string not_supported_text(std::string_view name);

}  // namespace tarnwick::shell
