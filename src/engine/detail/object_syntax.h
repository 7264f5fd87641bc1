// Reading PDF object syntax the way the object-model reader tokenizes it, only to measure it:
// how many tokens a value holds and where it ends, without building any object. The reader
// keeps every token of the objects it parses as an object of its own, at about a hundred
// bytes each, so the tokens a document would make it parse are what the engine bounds before
// letting it parse them (see reader_limits.h).
//
// Pure functions over a byte range; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::engine::detail {

enum class TokenKind {
  end,  // no more bytes
  open_array,
  close_array,
  open_dictionary,
  close_dictionary,
  integer,  // digits only: object numbers, generations, offsets
  word,     // any other run of regular characters: reals, keywords ("obj", "R", "stream")
  other,    // names, strings and stray delimiters
};

struct Token {
  TokenKind kind = TokenKind::end;
  size_t begin = 0;
  size_t end = 0;
};

// The token that starts at or after `at` (white space and comments are skipped).
Token next_token(std::string_view bytes, size_t at);

// The token's bytes.
inline std::string_view token_text(std::string_view bytes, const Token& token) {
  return bytes.substr(token.begin, token.end - token.begin);
}

// The token's value when it is an integer that fits 64 bits.
std::optional<uint64_t> integer_value(std::string_view bytes, const Token& token);

// Whether the token is the keyword `keyword` ("obj", "stream", "trailer", ...).
bool is_keyword(std::string_view bytes, const Token& token, std::string_view keyword);

// The value the reader parses from `at`: one token, or an array or dictionary up to its
// matching close (the end of the bytes when it has none). Keywords that may not appear inside a
// value ("obj", "endobj") are parsed as ordinary tokens there, as the reader does.
struct ValueExtent {
  Token first;          // the value's first token
  size_t end = 0;       // one past its last byte
  uint64_t tokens = 0;  // counted up to `limit` + 1
  bool over = false;    // the value holds more than `limit` tokens
};

// An indirect reference "{number} {generation} R".
using Reference = std::pair<uint64_t, uint64_t>;

// Measures the value that starts at or after `at`, counting at most `limit` + 1 tokens: past
// the limit it stops, with `over` set. The references inside the value are appended to
// `references` when it is given.
ValueExtent measure_value(std::string_view bytes, size_t at, uint64_t limit,
                          std::vector<Reference>* references = nullptr);

// An indirect object's header "{number} {generation} obj" at or after `at`.
struct ObjectHeader {
  uint64_t number = 0;
  uint64_t generation = 0;
  size_t after = 0;  // the byte after "obj"
};

std::optional<ObjectHeader> read_object_header(std::string_view bytes, size_t at);

// Calls `visit` with the offset of every object header that begins a line (after the line's
// leading white space), in file order: where a reader that rebuilds a damaged file's
// cross-reference table looks for objects.
void for_each_line_header(std::string_view bytes, const std::function<void(size_t)>& visit);

// Calls `visit` with the offset after every "trailer" keyword of the bytes, in file order.
void for_each_trailer_keyword(std::string_view bytes, const std::function<void(size_t)>& visit);

}  // namespace tarnwick::engine::detail
