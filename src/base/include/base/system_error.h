// The system error text: the operating system's description of an error followed by its
// number, "{} (os error {})". Messages embed it wherever a file or process operation fails;
// batch compression sorts failures into classes by that exact form.
#pragma once

#include <string>
#include <system_error>

namespace tarnwick::base {

// "No such file or directory (os error 2)" for errnum 2.
std::string system_error_text(int errnum);

// The same for an error code of the system category; another category gives its message alone.
std::string system_error_text(const std::error_code& code);

// system_error_text(errno), read at the call.
std::string last_system_error_text();

}  // namespace tarnwick::base
