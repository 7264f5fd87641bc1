/*
 * Turns operation lists into content-stream bytes. encode_operations walks each Operation and
 * hands every operand to OperandWriter, which picks encode_real, encode_name or
 * encode_literal_string by the operand's type, integers going through std::to_string. Each encoder
 * returns a complete token, so the joiner only adds spaces and line feeds.
 */
#include "detail/content_stream.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace tarnwick::engine::detail {
namespace {

bool needs_name_escape(unsigned char byte) {
  if (byte < '!' || byte > '~') return true;
  constexpr std::string_view kDelimiters = "()<>[]{}/%#";
  return kDelimiters.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Which parentheses of `bytes` have no partner: a ")" with no open "(" before it, and every
// "(" that is never closed.
std::vector<bool> unbalanced_parentheses(std::string_view bytes) {
  // A stack of open positions pairs each ")" with the nearest earlier unmatched "(": in "a)(b" the
  // ")" at 1 and the "(" at 2 are both marked; in "((x)" only the "(" at 0 is.
  std::vector<bool> unbalanced(bytes.size(), false);
  std::vector<size_t> open;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '(') {
      open.push_back(i);
    } else if (bytes[i] == ')') {
      if (open.empty()) {
        unbalanced[i] = true;
      } else {
        open.pop_back();
      }
    }
  }
  for (size_t i : open) unbalanced[i] = true;
  return unbalanced;
}

struct OperandWriter {
  std::string& out;
  void operator()(int64_t value) const { out += std::to_string(value); }
  void operator()(float value) const { out += encode_real(value); }
  void operator()(const Name& name) const { out += encode_name(name.bytes); }
  void operator()(const LiteralString& text) const { out += encode_literal_string(text.bytes); }
};

}  // namespace

std::string encode_name(std::string_view bytes) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = "/";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (needs_name_escape(byte)) {
      out += '#';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string encode_literal_string(std::string_view bytes) {
  const std::vector<bool> unbalanced = unbalanced_parentheses(bytes);
  std::string out = "(";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      // A reader treats an unescaped end of line inside a literal string as a line feed, so a
      // carriage return is written as an escape to keep its byte.
      out += "\\r";
    } else {
      // Only unpaired parentheses need a backslash: a reader counting depth still closes the
      // string at the final ")" as long as the pairs written bare balance.
      if (unbalanced[i]) out += '\\';
      out += c;
    }
  }
  out += ')';
  return out;
}

std::string encode_real(float value) {
  // NaN and infinities have no decimal form and are written as 0.
  if (!std::isfinite(value)) return "0";
  // Fixed notation: PDF has no exponent form. The longest float in fixed form (FLT_MAX, or the
  // smallest subnormal with its leading zeros) fits well within this buffer.
  std::array<char, 128> buffer{};
  // Without a precision, to_chars gives the shortest digits that read back as the same float, so
  // 0.35f is written 0.35 rather than its full binary expansion.
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string encode_operations(const std::vector<Operation>& operations) {
  std::string out;
  for (size_t i = 0; i < operations.size(); ++i) {
    // For {Name "F1", 12} with operator Tf followed by ET with no operands, the result is "/F1 12
    // Tf\nET".
    if (i > 0) out += '\n';
    for (const Operand& operand : operations[i].operands) {
      std::visit(OperandWriter{out}, operand);
      out += ' ';
    }
    out += operations[i].op;
  }
  return out;
}

}  // namespace tarnwick::engine::detail
