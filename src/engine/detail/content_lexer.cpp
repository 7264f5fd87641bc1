#include "detail/content_lexer.h"

#include <cstdint>

#include "detail/pdf_characters.h"

namespace tarnwick::engine::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One token found in the content: its type and the bytes from `begin` to `end`. A damaged
// token ends where the reader stops reading it, which matters to the search for the end of
// inline image data.
struct Scanned {
  ContentTokenType type;
  size_t begin;
  size_t end;
};

size_t regular_end(std::string_view content, size_t at) {
  while (at < content.size() && is_pdf_regular(content[at])) ++at;
  return at;
}

// A run of regular characters: a number when it is one, else a keyword or a word.
ContentTokenType regular_type(std::string_view text) {
  size_t i = text.front() == '+' || text.front() == '-' ? 1 : 0;
  const size_t whole_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const size_t whole_digits = i - whole_start;
  bool point = false;
  size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    point = true;
    const size_t fraction_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction_digits = i - fraction_start;
  }
  if (i == text.size()) {
    if (!point && whole_digits > 0) return ContentTokenType::integer;
    if (point && whole_digits + fraction_digits > 0) return ContentTokenType::real;
  }
  if (text == "true" || text == "false" || text == "null") return ContentTokenType::other;
  return ContentTokenType::word;
}

// Escapes are read as decoded_name reads them, so that "#" followed by one hexadecimal digit
// and then "#00" still counts.
bool name_holds_zero_escape(std::string_view text) {
  size_t at = text.find('#');
  while (at != std::string_view::npos) {
    const int high = at + 1 < text.size() ? hex_value(text[at + 1]) : -1;
    const int low = at + 2 < text.size() ? hex_value(text[at + 2]) : -1;
    if (high == 0 && low == 0) return true;
    const size_t escape_length = high < 0 ? 1 : low < 0 ? 2 : 3;
    at = text.find('#', at + escape_length);
  }
  return false;
}

Scanned literal_string(std::string_view content, size_t begin) {
  int64_t depth = 0;
  for (size_t at = begin; at < content.size();) {
    const char c = content[at++];
    if (c == '\\') {
      ++at;  // the escaped character, whatever it is, neither opens nor closes
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return {ContentTokenType::other, begin, at};
    }
  }
  return {ContentTokenType::bad, begin, content.size()};
}

Scanned angle_bracket(std::string_view content, size_t begin) {
  if (begin + 1 < content.size() && content[begin + 1] == '<') {
    return {ContentTokenType::dictionary_open, begin, begin + 2};
  }
  for (size_t at = begin + 1; at < content.size(); ++at) {
    const char c = content[at];
    if (c == '>') return {ContentTokenType::other, begin, at + 1};
    if (hex_value(c) < 0 && !is_pdf_white_space(c)) return {ContentTokenType::bad, begin, at + 1};
  }
  return {ContentTokenType::bad, begin, content.size()};
}

Scanned closing_angle_bracket(std::string_view content, size_t begin) {
  if (begin + 1 < content.size() && content[begin + 1] == '>') {
    return {ContentTokenType::dictionary_close, begin, begin + 2};
  }
  return {ContentTokenType::bad, begin, begin + 1};
}

Scanned name(std::string_view content, size_t begin) {
  const size_t end = regular_end(content, begin + 1);
  const bool bad = name_holds_zero_escape(content.substr(begin, end - begin));
  return {bad ? ContentTokenType::bad : ContentTokenType::name, begin, end};
}

Scanned regular(std::string_view content, size_t begin) {
  const size_t end = regular_end(content, begin);
  return {regular_type(content.substr(begin, end - begin)), begin, end};
}

// The token that starts at or after `at`, white space and comments stepped over.
Scanned scan(std::string_view content, size_t at) {
  while (at < content.size()) {
    const char c = content[at];
    if (is_pdf_white_space(c)) {
      ++at;
    } else if (c == '%') {
      const size_t line_end = content.find_first_of("\r\n", at);
      if (line_end == std::string_view::npos) {
        return {ContentTokenType::bad, at, content.size()};
      }
      at = line_end + 1;
    } else {
      break;
    }
  }
  if (at == content.size()) return {ContentTokenType::end, at, at};
  switch (content[at]) {
    case '(':
      return literal_string(content, at);
    case ')':
      return {ContentTokenType::bad, at, at + 1};
    case '<':
      return angle_bracket(content, at);
    case '>':
      return closing_angle_bracket(content, at);
    case '[':
      return {ContentTokenType::array_open, at, at + 1};
    case ']':
      return {ContentTokenType::array_close, at, at + 1};
    case '{':
    case '}':
      return {ContentTokenType::other, at, at + 1};
    case '/':
      return name(content, at);
    default:
      return regular(content, at);
  }
}

// A word that binary data would make: a control or non-ASCII byte, or letters mixed with
// other characters (operators are letters, with "*" among them, or other characters alone).
bool looks_like_data(std::string_view word) {
  bool letters = false;
  bool others = false;
  for (char c : word) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*') {
      letters = true;
    } else if (static_cast<signed char>(c) < 32) {
      return true;
    } else {
      others = true;
    }
  }
  return letters && others;
}

// Whether the ten tokens from `at` read as sound content; when not, where the first unsound
// one ends. The end of the content counts as unsound: sound content goes on past an "EI".
struct FollowingTokens {
  bool sound;
  size_t stopped_at;
};

FollowingTokens check_following_tokens(std::string_view content, size_t at) {
  for (int i = 0; i < 10; ++i) {
    const Scanned token = scan(content, at);
    at = token.end;
    const bool unsound = token.type == ContentTokenType::end ||
                         token.type == ContentTokenType::bad ||
                         (token.type == ContentTokenType::word &&
                          looks_like_data(content.substr(token.begin, token.end - token.begin)));
    if (unsound) return {false, at};
  }
  return {true, at};
}

// The first "EI" at or after `from` that a delimiter or the end follows.
size_t find_ei(std::string_view content, size_t from) {
  for (size_t at = content.find("EI", from); at != std::string_view::npos;
       at = content.find("EI", at + 1)) {
    if (at + 2 == content.size() || !is_pdf_regular(content[at + 2])) return at;
  }
  return std::string_view::npos;
}

}  // namespace

ContentToken ContentLexer::next() {
  const Scanned token = scan(content_, at_);
  at_ = token.end;
  return {token.type, content_.substr(token.begin, token.end - token.begin)};
}

ContentToken ContentLexer::inline_image() {
  const std::optional<size_t> end = find_inline_image_end(content_, at_);
  if (!end) {
    at_ = content_.size();
    return {ContentTokenType::bad, {}};
  }
  const std::string_view data = content_.substr(at_, *end - at_);
  at_ = *end;
  return {ContentTokenType::inline_image, data};
}

std::string decoded_name(std::string_view text) {
  std::string out = "/";
  for (size_t i = 1; i < text.size();) {
    if (text[i] != '#') {
      out += text[i++];
      continue;
    }
    const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      const int code = high * 16 + low;
      if (code == 0) {
        out += "#00";  // a damaged name: the token is refused, its text kept
      } else {
        out += static_cast<char>(code);
      }
      i += 3;
    } else if (high >= 0) {
      out += '\0';
      out += text[i + 1];
      i += 2;
    } else {
      out += '\0';
      i += 1;
    }
  }
  return out;
}

std::optional<size_t> find_inline_image_end(std::string_view content, size_t start) {
  std::optional<size_t> last;
  for (size_t from = start;;) {
    const size_t ei = find_ei(content, from);
    if (ei == std::string_view::npos) return last;
    last = ei;
    const FollowingTokens following = check_following_tokens(content, ei + 2);
    if (following.sound) return ei;
    from = following.stopped_at;
  }
}

}  // namespace tarnwick::engine::detail
