// The three kinds of character of PDF syntax, as the object-model reader tells them apart:
// white space (NUL and vertical tab included), delimiters, and the regular characters that
// make up numbers, keywords and operators. Shared by the engine's own readers of object and
// content syntax, which must end tokens exactly where the reader does.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick::engine::detail {

namespace pdf_characters_detail {

enum CharClass : uint8_t { kRegular = 0, kSpace = 1, kDelimiter = 2 };

inline constexpr std::array<uint8_t, 256> kCharClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (unsigned char c : std::string_view(" \t\n\v\f\r", 6)) classes[c] = kSpace;
  classes[0] = kSpace;
  for (unsigned char c : std::string_view("()<>[]{}/%")) classes[c] = kDelimiter;
  return classes;
}();

inline uint8_t char_class(char c) { return kCharClasses[static_cast<unsigned char>(c)]; }

}  // namespace pdf_characters_detail

inline bool is_pdf_white_space(char c) {
  return pdf_characters_detail::char_class(c) == pdf_characters_detail::kSpace;
}

inline bool is_pdf_delimiter(char c) {
  return pdf_characters_detail::char_class(c) == pdf_characters_detail::kDelimiter;
}

// Neither white space nor a delimiter: a character inside a number, keyword or operator.
inline bool is_pdf_regular(char c) {
  return pdf_characters_detail::char_class(c) == pdf_characters_detail::kRegular;
}

}  // namespace tarnwick::engine::detail
