// Text rules of the command surface that go beyond ASCII: full lower-casing for sorting and
// suffix tests.
// Thread-safe; no state beyond a locale handle made once.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::backend::detail {

// Every code point mapped to its lower-case form by the C library's Unicode tables (towlower
// in the C.UTF-8 locale: one code point to one, so "İ" becomes "i"). Invalid UTF-8 sequences
// are replaced by U+FFFD first. Falls back to ASCII lower-casing when that locale is missing.
std::string unicode_lower(std::string_view text);

}  // namespace tarnwick::backend::detail
