/*
 * Validates, repairs and escapes UTF-8 text. sequence_length is the one check of structure:
 * is_valid_utf8 stops at its first negative answer, lossy_utf8 turns each negative answer into one
 * U+FFFD and skips that many bytes, and terminal_text runs over lossy_utf8's output, so every
 * sequence it meets is valid before decode and append_for_terminal see it. The white-space helpers
 * use the same pair, sequence_length then decode, to trim or test text by whole code points.
 */
#include "base/text.h"

#include <cstdint>

#include <fmt/format.h>

namespace tarnwick::base {
namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or the length of the maximal
// invalid subpart (at least 1) as a negative number.
int sequence_length(std::string_view bytes, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  int need = 0;
  uint8_t low = 0x80, high = 0xBF;
  // Only the first continuation byte has a narrowed range: after E0 it must be A0..BF to refuse
  // overlong forms, after ED 80..9F to refuse surrogates, and after F0 90..BF and after F4 80..8F
  // to stay within U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes and C0, C1 and F5..FF cannot start a sequence, so each is an invalid
    // subpart of one byte.
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // A sequence cut off by the end, or a byte out of range at position k, makes the first k bytes
    // the invalid subpart: for E2 82 followed by 'A', k is 2, so lossy_utf8 writes one U+FFFD for
    // E2 82 and resumes at 'A'.
    if (i + k >= bytes.size()) return -k;
    const uint8_t b = byte(i + k);
    const uint8_t lo = k == 1 ? low : 0x80;
    const uint8_t hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return -k;
  }
  return need + 1;
}

// The code point of the valid sequence of `length` bytes at bytes[i].
char32_t decode(std::string_view bytes, size_t i, int length) {
  const auto byte = [&](int k) { return static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]); };
  if (length == 1) return byte(0);
  // The lead keeps its low 7 - length bits: for C3 A9, C3 & 1F is 3, and (3 << 6) | 29 gives
  // U+00E9.
  char32_t code_point = byte(0) & (0xFFu >> (length + 1));
  for (int k = 1; k < length; ++k) code_point = (code_point << 6) | (byte(k) & 0x3Fu);
  return code_point;
}

// The length of the White_Space code point at text[i], or 0.
size_t white_space_at(std::string_view text, size_t i) {
  const int length = sequence_length(text, i);
  if (length <= 0 || !is_unicode_white_space(decode(text, i, length))) return 0;
  return static_cast<size_t>(length);
}

// The length of the White_Space code point that ends `text`, or 0. Every one of them takes at
// most three bytes.
size_t white_space_at_end(std::string_view text) {
  // Tries each start a final code point could have: for text ending E3 80 80, starts one and two
  // bytes back meet stray continuation bytes and fail, and the start three back decodes U+3000.
  // The length must match exactly, so white space that stops short of the end is not taken.
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_space_at(text, text.size() - length) == length) return length;
  }
  return 0;
}

// Appends the code point whose UTF-8 form is `bytes` as terminal_text shows it.
void append_for_terminal(std::string& out, char32_t code_point, std::string_view bytes) {
  // Backslash, line feed, carriage return and tab get short escapes before the check below, which
  // would otherwise write the last three as \x forms; the backslash is doubled so that input
  // holding a backslash and "n" stays apart from an escaped line feed.
  switch (code_point) {
    case U'\\':
      out += "\\\\";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (code_point < 0x20 || code_point == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<uint32_t>(code_point));
  } else if (code_point >= 0x80 && code_point <= 0x9F) {
    out += fmt::format("\\u{:04x}", static_cast<uint32_t>(code_point));
  } else {
    out += bytes;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes, i);
    // Empty input is valid.
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      // -n is at least 1, so the loop always advances.
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

Error lossy_utf8(const Error& error) {
  return Error(error.code(), lossy_utf8(error.message()), error.os_error());
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string terminal_text(std::string_view bytes) {
  const std::string text = lossy_utf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Valid throughout: lossy_utf8 replaced every invalid sequence.
    const int length = sequence_length(text, i);
    append_for_terminal(out, decode(text, i, length),
                        std::string_view(text).substr(i, static_cast<size_t>(length)));
    i += static_cast<size_t>(length);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Comparing sizes first skips both copies when lengths differ; only A..Z fold, so other bytes
  // must match exactly.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool is_unicode_white_space(char32_t code_point) {
  return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 ||
         code_point == 0xA0 || code_point == 0x1680 ||
         (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
         code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
         code_point == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // The emptiness check is needed because white_space_at reads text[i] without checking i.
  while (const size_t length = text.empty() ? 0 : white_space_at(text, 0))
    text.remove_prefix(length);
  while (const size_t length = white_space_at_end(text)) text.remove_suffix(length);
  return text;
}

bool is_unicode_blank(std::string_view text) {
  // Empty text counts as blank; any invalid sequence or code point outside White_Space ends the
  // scan with false.
  for (size_t i = 0; i < text.size();) {
    const size_t length = white_space_at(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tarnwick::base
