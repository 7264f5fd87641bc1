// Writing content-stream operations as bytes. The stamps are built as lists of operations and
// encoded here, so the bytes they add to a page are fixed and easy to check.
//
// Pure functions without state; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::engine::detail {

// A name operand, given without its leading slash.
struct Name {
  std::string bytes;
};

// A literal string operand, given as its raw bytes.
struct LiteralString {
  std::string bytes;
};

using Operand = std::variant<int64_t, float, Name, LiteralString>;

struct Operation {
  std::vector<Operand> operands;
  std::string op;
};

// "/" and the bytes, where every byte outside "!".."~" and each of the delimiters
// ( ) < > [ ] { } / % # is written as "#" and two uppercase hexadecimal digits.
std::string encode_name(std::string_view bytes);

// "(", the bytes and ")": a backslash doubled, a carriage return written as "\r", and each
// parenthesis that has no partner inside the string preceded by a backslash; balanced pairs
// are written as they are.
std::string encode_literal_string(std::string_view bytes);

// The shortest decimal that reads back as the same single-precision value, never in exponent
// form (0.35, -0.707, 44).
std::string encode_real(float value);

// Each operation as its operands, each followed by one space, then the operator; operations
// separated by one line feed, with none after the last.
std::string encode_operations(const std::vector<Operation>& operations);

}  // namespace tarnwick::engine::detail
