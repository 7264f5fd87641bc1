// The one error type of the system: a kind, a message and, for a failed system call, its
// error number. Operations return `Result<T>` (base/result.h); callers ask the error what it
// is through its accessors and predicates and never parse its text.
//
// Texts are made from an error only at the edges (the terminal program's output, command
// answers, result records): `text()` is "{code}|{message}" for an error that carries a code
// and the message alone for a plain one. Values are cheap to copy and thread-compatible.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick {

// The code an error carries in its text. `none` is a plain message without code.
enum class ErrorCode {
  none,
  processing_error,
  cancelled,
  invalid_pdf,
  encrypted_pdf,
  wrong_password,
  encryption_error,
  image_error,
  invalid_target,
  invalid_watermark,
  unsupported_pages,
};

// The word of a code in texts and records ("invalid_pdf"); empty for `none`.
std::string_view code_word(ErrorCode code);

class Error {
 public:
  // A plain message (no code).
  explicit Error(std::string message);
  Error(ErrorCode code, std::string message);
  // An error whose message already describes the failed system call numbered `os_error`.
  Error(ErrorCode code, std::string message, int os_error);

  // A failed system call: the message is the system error text "{description} (os error {n})"
  // and the number is kept for `os_error()`. Out of memory is errno ENOMEM, however it was
  // reported (a failed allocation included).
  static Error system(int errnum);
  // The same with `context` before the system error text ("IO error: " + system text).
  static Error system(int errnum, std::string_view context);
  // The same for an error code of the system or generic category; another category gives a
  // plain error with its message and no number.
  static Error system(const std::error_code& code, std::string_view context = {});
  // A failed allocation: the plain message "memory allocation failed" with ENOMEM.
  static Error out_of_memory();

  ErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }
  // The system error number behind the error, or 0.
  int os_error() const { return os_error_; }

  bool is(ErrorCode code) const { return code_ == code; }
  bool is_cancelled() const { return code_ == ErrorCode::cancelled; }
  bool is_system() const { return os_error_ != 0; }
  // A failed allocation, or a system call that found no memory (ENOMEM).
  bool is_out_of_memory() const;

  // The same error (code and system number kept) with `context` put before its message.
  Error with_context(std::string_view context) const;
  // The same error carrying `code` instead of its own.
  Error with_code(ErrorCode code) const;

  // The text at the edges: "{code}|{message}", or the message for a plain error.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorCode code_ = ErrorCode::none;
  std::string message_;
  int os_error_ = 0;
};

}  // namespace tarnwick
