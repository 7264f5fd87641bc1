// Builds the configuration on a short-lived thread with an 8 MiB stack, the way start-up does
// before the shell builds anything. The calling thread waits for it.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"
#include "shell/app_config.h"

namespace tarnwick::shell {

inline constexpr std::size_t config_thread_stack_bytes = 8 * 1024 * 1024;

// Runs `construct` on a new thread whose stack is `stack_bytes` and returns its configuration.
// Errors (each a complete message for standard error):
// - "unable to create thread with 8MiB stack: {system error text}" when the thread cannot start;
// - the constructor's own error text, a line feed, and "generated application context failed
//   during its creation" when `construct` fails.
Result<AppConfig> build_on_config_thread(const std::function<Result<AppConfig>()>& construct,
                                         std::size_t stack_bytes = config_thread_stack_bytes);

}  // namespace tarnwick::shell
