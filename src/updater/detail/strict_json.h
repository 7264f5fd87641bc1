// A strict JSON reader for text that comes from the network: one value, nothing but white space
// after it, no key repeated inside any object, strings valid UTF-8. It keeps where each member
// of the top-level value ends, so that later checks can say where a problem lies.
// Thread-safe: no state.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarnwick::updater::detail {

struct StrictJson {
  nlohmann::json value;
  // Byte offsets just past the end of each member of the top-level value: by key for an
  // object, by index for an array.
  std::map<std::string, std::size_t> member_ends;
  std::vector<std::size_t> element_ends;
  // Just past the top-level value.
  std::size_t end = 0;
};

// Error: a message that names the problem and ends with position_suffix of where it was found.
Result<StrictJson> parse_strict_json(std::string_view text);

// " at line {l} column {c}" for the byte offset just past a token: lines count from 1; the
// column is the 1-based byte column of the token's last byte (0 at the very start).
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace tarnwick::updater::detail
