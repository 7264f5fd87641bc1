/*
 * Lowers the case of text by Unicode rules. The text first goes through base::lossy_utf8, because
 * the decoder below trusts its input to be valid UTF-8. Each code point is then decoded, mapped
 * through towlower_l in a C.UTF-8 locale that is made once, and encoded back. When that locale
 * cannot be made, base::ascii_lower is used instead.
 */
#include "detail/unicode_text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

#include "base/text.h"

namespace tarnwick::backend::detail {
namespace {

// Decodes one code point of valid UTF-8 at text[i] and advances i.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  // The lead byte gives the count of continuation bytes. For example, lead 0xC3 gives 1, the mask
  // 0x1F keeps 0x03, and continuation 0xA9 adds 0x29, giving (3 << 6) | 0x29 = 0xE9.
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  ++i;
  for (; extra > 0; --extra, ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// This is the inverse of next_code_point, choosing the byte count by range; 0xE9 becomes 0xC3
// 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Made once, never freed: the locale outlives every caller.
locale_t unicode_locale() {
  // A failed newlocale yields the empty locale_t, which unicode_lower checks before use.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const std::string valid = base::lossy_utf8(text);
  const locale_t locale = unicode_locale();
  if (locale == locale_t{}) return base::ascii_lower(valid);
  std::string out;
  out.reserve(valid.size());
  // The index advances inside next_code_point, so there is no increment here.
  for (size_t i = 0; i < valid.size();) {
    const char32_t cp = next_code_point(valid, i);
    append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale)));
  }
  return out;
}

}  // namespace tarnwick::backend::detail
