/*
 * Builds and reshapes the values of the one error type. A system failure keeps its error number
 * beside the message, so callers test is_system or is_out_of_memory instead of reading text.
 * with_context and with_code copy the error and change one part. text() adds the code's word
 * before a "|" only when the code is not none.
 */
#include "base/error.h"

#include <cerrno>
#include <utility>

#include "base/system_error.h"

namespace tarnwick {

std::string_view code_word(ErrorCode code) {
  switch (code) {
    case ErrorCode::none:
      return "";
    case ErrorCode::processing_error:
      return "processing_error";
    case ErrorCode::cancelled:
      return "cancelled";
    case ErrorCode::invalid_pdf:
      return "invalid_pdf";
    case ErrorCode::encrypted_pdf:
      return "encrypted_pdf";
    case ErrorCode::wrong_password:
      return "wrong_password";
    case ErrorCode::encryption_error:
      return "encryption_error";
    case ErrorCode::image_error:
      return "image_error";
    case ErrorCode::invalid_target:
      return "invalid_target";
    case ErrorCode::invalid_watermark:
      return "invalid_watermark";
    case ErrorCode::unsupported_pages:
      return "unsupported_pages";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it gets the same
  // empty word as none.
  return "";
}

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}

Error::Error(ErrorCode code, std::string message, int os_error)
    : code_(code), message_(std::move(message)), os_error_(os_error) {}

Error Error::system(int errnum) { return system(errnum, {}); }

Error Error::system(int errnum, std::string_view context) {
  // The context goes straight before the system text with no separator, so callers give their own
  // ": ". The code stays none.
  Error error(std::string(context) + base::system_error_text(errnum));
  error.os_error_ = errnum;
  return error;
}

Error Error::system(const std::error_code& code, std::string_view context) {
  // Only these two categories hold errno values; any other gives a plain error with os_error 0, so
  // is_system is false for it.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return system(code.value(), context);
  }
  return Error(std::string(context) + code.message());
}

Error Error::out_of_memory() {
  Error error("memory allocation failed");
  error.os_error_ = ENOMEM;
  return error;
}

// Also true for Error::system(ENOMEM), not only for errors made by out_of_memory.
bool Error::is_out_of_memory() const { return os_error_ == ENOMEM; }

Error Error::with_context(std::string_view context) const {
  Error error = *this;
  // Contexts stack with the outermost first: "b" given "a: " becomes "a: b", and a further "x: "
  // gives "x: a: b".
  error.message_.insert(0, context);
  return error;
}

Error Error::with_code(ErrorCode code) const {
  Error error = *this;
  error.code_ = code;
  return error;
}

std::string Error::text() const {
  if (code_ == ErrorCode::none) return message_;
  // For example, invalid_pdf with "bad xref" gives "invalid_pdf|bad xref".
  return std::string(code_word(code_)) + "|" + message_;
}

}  // namespace tarnwick
