// Text helpers shared by every module: paths travel to the user as UTF-8 text, with every
// invalid byte sequence replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::base {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The same error (code and system number kept) with its message made valid UTF-8.
Error lossy_utf8(const Error& error);

// A path as text for answers, output lines and messages (lossy_utf8 of its bytes).
std::string path_text(const std::filesystem::path& path);

// `bytes` as text for a terminal line: lossy_utf8 of them, with every control character written
// as an escape that prints instead of acting on the terminal: "\n", "\r" and "\t"; the other C0
// controls and DEL as "\x1b" (two lower-case hexadecimal digits); the C1 controls (U+0080 to
// U+009F) as "\u009b". A backslash becomes "\\", so that a printed name reads back as one name
// only. Every line of the terminal program that shows a name or a message goes through it.
std::string terminal_text(std::string_view bytes);

// ASCII-only lower-casing; other bytes are kept.
std::string ascii_lower(std::string_view text);

bool ascii_iequals(std::string_view a, std::string_view b);

// True for the code points with the Unicode White_Space property (25 of them, from U+0009 to
// U+3000): the one table behind every trim and blank test.
bool is_unicode_white_space(char32_t code_point);

// `text` without the White_Space code points at either end. Invalid UTF-8 is never trimmed.
std::string_view trim_unicode_white_space(std::string_view text);

// True when the text is empty or holds only White_Space code points (after each invalid
// sequence is read as U+FFFD, which is not white space).
bool is_unicode_blank(std::string_view text);

}  // namespace tarnwick::base
