#include "base/system_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tarnwick::base {

std::string system_error_text(int errnum) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not point into the buffer.
  const char* description = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", description, errnum);
}

std::string system_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return system_error_text(code.value());
  }
  return code.message();
}

std::string last_system_error_text() { return system_error_text(errno); }

}  // namespace tarnwick::base
