// The SHA-256 digest the updater checks downloads against. Thread-safe: no state.
#pragma once

#include <string>
#include <string_view>

namespace updater_detail {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace updater_detail
