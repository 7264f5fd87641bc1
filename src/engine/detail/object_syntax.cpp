/*
 * Tokenizes PDF bytes by hand so that values can be measured, and object headers and trailers
 * found, without building objects. next_token skips white space and comments and then looks at the
 * first byte: a delimiter goes to delimited_token, and a run of regular characters goes to
 * regular_token, which tells integers from other words. measure_value pulls tokens one after
 * another and keeps a stack of open arrays and dictionaries. It also collects references from each
 * number, number, "R" triple. read_object_header reads three tokens, and the two scanners use it,
 * or a whole-word match, to find headers that start a line and "trailer" keywords.
 */
#include "detail/object_syntax.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "detail/pdf_characters.h"

namespace tarnwick::engine::detail {
namespace {

size_t skip_regular(std::string_view bytes, size_t at) {
  while (at < bytes.size() && is_pdf_regular(bytes[at])) ++at;
  return at;
}

// One past the ")" that closes the literal string opened at `at` (nested pairs and escaped
// bytes included), or the end of the bytes.
size_t skip_literal_string(std::string_view bytes, size_t at) {
  // The opening "(" at `at` brings the depth to 1, so only its matching ")" returns; for
  // "(a(b)c)d" the result is the offset of "d".
  int depth = 0;
  while (at < bytes.size()) {
    const char c = bytes[at++];
    if (c == '\\') {
      // The escaped byte is stepped over without being read, so "\(" and "\)" leave the depth
      // unchanged.
      ++at;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return at;
    }
  }
  // An unclosed string runs to the end of the bytes.
  return bytes.size();
}

size_t skip_past(std::string_view bytes, size_t at, char stop) {
  const size_t found = bytes.find(stop, at);
  // The result is one past the stop byte, so the hex string "<41>" ends after its ">".
  return found == std::string_view::npos ? bytes.size() : found + 1;
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    // Only ASCII digits count, so "-3" and "1.5" become words and never yield an integer value.
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

Token regular_token(std::string_view bytes, size_t at) {
  const size_t end = skip_regular(bytes, at);
  const auto kind = all_digits(bytes.substr(at, end - at)) ? TokenKind::integer : TokenKind::word;
  return {kind, at, end};
}

Token delimited_token(std::string_view bytes, size_t at) {
  const char c = bytes[at];
  // Tells "<<" and ">>" from a lone "<" or ">".
  const bool doubled = at + 1 < bytes.size() && bytes[at + 1] == c;
  switch (c) {
    case '[':
      return {TokenKind::open_array, at, at + 1};
    case ']':
      return {TokenKind::close_array, at, at + 1};
    case '<':
      if (doubled) return {TokenKind::open_dictionary, at, at + 2};
      // A single "<" opens a hex string, which is taken up to and including the next ">".
      return {TokenKind::other, at, skip_past(bytes, at + 1, '>')};
    case '>':
      if (doubled) return {TokenKind::close_dictionary, at, at + 2};
      return {TokenKind::other, at, at + 1};
    case '(':
      return {TokenKind::other, at, skip_literal_string(bytes, at)};
    case '/':
      // A name runs from "/" over the regular bytes after it; "/" alone is a one-byte token.
      return {TokenKind::other, at, skip_regular(bytes, at + 1)};
    default:
      // Any other delimiter, such as a stray ")", is a one-byte token.
      return {TokenKind::other, at, at + 1};
  }
}

}  // namespace

std::optional<uint64_t> integer_value(std::string_view bytes, const Token& token) {
  if (token.kind != TokenKind::integer) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(bytes.data() + token.begin, bytes.data() + token.end, value);
  // Too many digits for 64 bits give a range error, so "18446744073709551616" gives nothing. The
  // end check makes sure every digit was consumed.
  if (error != std::errc() || end != bytes.data() + token.end) return std::nullopt;
  return value;
}

bool is_keyword(std::string_view bytes, const Token& token, std::string_view keyword) {
  return token.kind == TokenKind::word && token_text(bytes, token) == keyword;
}

Token next_token(std::string_view bytes, size_t at) {
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (is_pdf_white_space(c)) {
      ++at;
    } else if (c == '%') {
      while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    } else if (is_pdf_delimiter(c)) {
      return delimited_token(bytes, at);
    } else {
      return regular_token(bytes, at);
    }
  }
  return {TokenKind::end, bytes.size(), bytes.size()};
}

ValueExtent measure_value(std::string_view bytes, size_t at, uint64_t limit,
                          std::vector<Reference>* references) {
  ValueExtent extent;
  std::vector<TokenKind> open;
  Token token = next_token(bytes, at);
  extent.first = token;
  // A value with no tokens ends where it begins, which is the end of the bytes.
  extent.end = token.begin;
  // The two tokens before this one, for telling references.
  Token before[2];
  while (token.kind != TokenKind::end) {
    // With limit 2, "[1 2]" stops at "2" with over set, and its end stays after "1".
    if (++extent.tokens > limit) {
      extent.over = true;
      return extent;
    }
    extent.end = token.end;
    if (references != nullptr && token.kind == TokenKind::word && token_text(bytes, token) == "R") {
      // For "[5 0 R]", at "R" before[0] is "5" and before[1] is "0", which gives the reference (5,
      // 0).
      const auto number = integer_value(bytes, before[0]);
      const auto generation = integer_value(bytes, before[1]);
      if (number && generation) references->emplace_back(*number, *generation);
    }
    before[0] = before[1];
    before[1] = token;
    if (token.kind == TokenKind::open_array || token.kind == TokenKind::open_dictionary) {
      open.push_back(token.kind);
    } else if (!open.empty() &&
               ((token.kind == TokenKind::close_array && open.back() == TokenKind::open_array) ||
                (token.kind == TokenKind::close_dictionary &&
                 open.back() == TokenKind::open_dictionary))) {
      // A close that does not match what is open is one more bad token inside the value.
      open.pop_back();
    }
    // An empty stack ends the value. A scalar or a stray close is one token, so a top-level "5 0
    // R" measures as just "5".
    if (open.empty()) break;
    token = next_token(bytes, token.end);
  }
  // The loop also ends here when the bytes run out with a container still open.
  return extent;
}

std::optional<ObjectHeader> read_object_header(std::string_view bytes, size_t at) {
  const Token number = next_token(bytes, at);
  const Token generation = next_token(bytes, number.end);
  const Token keyword = next_token(bytes, generation.end);
  const auto number_value = integer_value(bytes, number);
  const auto generation_value = integer_value(bytes, generation);
  // "12 0 obj" gives {12, 0, the offset after "obj"}, while "12 0 R" or "12 obj" gives nothing.
  if (!number_value || !generation_value || !is_keyword(bytes, keyword, "obj")) return std::nullopt;
  return ObjectHeader{*number_value, *generation_value, keyword.end};
}

void for_each_line_header(std::string_view bytes, const std::function<void(size_t)>& visit) {
  size_t line = 0;
  while (line < bytes.size()) {
    size_t at = line;
    // CR and LF are not skipped here because they end the line.
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\f' ||
                                 bytes[at] == '\0' || bytes[at] == '\v')) {
      ++at;
    }
    // The cheap digit test comes before the full parse. A header may still run across line breaks,
    // because next_token skips them.
    if (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' &&
        read_object_header(bytes, at)) {
      visit(at);
    }
    const size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
}

void for_each_trailer_keyword(std::string_view bytes, const std::function<void(size_t)>& visit) {
  constexpr std::string_view kTrailer = "trailer";
  // Each later search starts one past the previous hit, so overlapping occurrences are tried too.
  for (size_t at = bytes.find(kTrailer); at != std::string_view::npos;
       at = bytes.find(kTrailer, at + 1)) {
    const size_t end = at + kTrailer.size();
    // A regular byte on either side, as in "trailers", means the match is not the keyword.
    const bool starts = at == 0 || !is_pdf_regular(bytes[at - 1]);
    const bool ends = end == bytes.size() || !is_pdf_regular(bytes[end]);
    if (starts && ends) visit(end);
  }
}

}  // namespace tarnwick::engine::detail
