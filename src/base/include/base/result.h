// The one error type of the system: an operation returns its value or one error text.
//
// An error text is either a plain message or a machine-readable code, a vertical bar and a
// message ("invalid_pdf|Input is not a PDF file"). No exception crosses a module boundary:
// third-party exceptions are caught where the library is called and turned into a text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tarnwick {

template <class T>
using Result = std::expected<T, std::string>;

// Success without a value.
using Status = Result<void>;

// Shorthand for returning an error text: `return fail("invalid_pdf|...");`
inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace tarnwick
