// Reading content-stream bytes token by token, the way the object model's own tokenizer reads
// them (the same token boundaries, the same damaged tokens, the same end of inline image data),
// but as views into the content: no token is copied or allocated, so a page of hundreds of
// megabytes of operators is read at the speed of a scan.
//
// A ContentLexer belongs to one reading of one piece of content on one thread; the functions
// keep no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::engine::detail {

enum class ContentTokenType {
  end,  // no more content
  // Damaged: an unbalanced ")" or ">", a name holding "#00", a hexadecimal string with a
  // character that is not a hexadecimal digit, and a string, hexadecimal string or comment
  // that the content ends inside.
  bad,
  integer,
  real,
  name,  // its text starts with "/" and keeps its "#" escapes; see decoded_name
  word,  // an operator, or a run of characters that is neither number nor keyword
  array_open,
  array_close,
  dictionary_open,
  dictionary_close,
  other,         // a literal or hexadecimal string, true, false, null, "{" or "}"
  inline_image,  // the data of an inline image
};

struct ContentToken {
  ContentTokenType type = ContentTokenType::end;
  std::string_view text;  // the token's bytes as the content holds them
};

class ContentLexer {
 public:
  explicit ContentLexer(std::string_view content) : content_(content) {}

  // The next token; `end` at the end, and again on every later call.
  ContentToken next();

  // Called right after the word "ID": the inline image's data, from the byte after "ID" up to
  // the "EI" that ends it (see find_inline_image_end), which is the next token; `bad` when the
  // content holds no "EI" that could end it.
  ContentToken inline_image();

 private:
  std::string_view content_;
  size_t at_ = 0;
};

// The name a name token stands for, with its leading "/": each "#" and two hexadecimal digits
// becomes that byte, and a "#" that is not followed by two becomes a zero byte (the object
// model's own mark for it), the characters after it kept.
std::string decoded_name(std::string_view text);

// Where the data of an inline image that starts at `start` ends: at the first "EI" followed by a
// delimiter or the end whose next ten tokens are all sound (data that merely holds "EI" is
// followed by binary bytes that read as damaged tokens or as words mixing letters with other
// characters); the search for the next "EI" resumes after the first unsound token. When no "EI"
// passes, the last one found; nothing when there is none.
std::optional<size_t> find_inline_image_end(std::string_view content, size_t start);

}  // namespace tarnwick::engine::detail
