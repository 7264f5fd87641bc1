// An operation returns its value or an `Error` (base/error.h). No exception crosses a module
// boundary: third-party exceptions are caught where the library is called and turned into an
// `Error` that keeps their kind.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/error.h"

namespace tarnwick {

template <class T>
using Result = std::expected<T, Error>;

// Success without a value.
using Status = Result<void>;

// Shorthands for returning an error: `return fail(ErrorCode::invalid_pdf, "...");`
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return fail(Error(code, std::move(message)));
}

// A plain message without a code.
inline std::unexpected<Error> fail(std::string message) { return fail(Error(std::move(message))); }

}  // namespace tarnwick
