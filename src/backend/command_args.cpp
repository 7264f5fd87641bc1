/*
 * Reads command arguments from JSON into typed values, with one `read_value` overload per kind,
 * and builds the mismatch texts that the argument reader wraps in its error. Whole numbers share
 * one range check, `read_whole`, used by the scalar overloads, the page-rotation map and the
 * compression settings. Each compound reader adds the failing key, field or element in front of
 * the inner mismatch with `with_context`.
 */
#include "detail/command_args.h"

#include <limits>

#include <fmt/format.h>

namespace tarnwick::backend::detail {
namespace {

using Json = nlohmann::json;

// A whole number within [low, high]; JSON numbers with a fraction or exponent are floats to
// the parser and are refused here even when their value is whole.
template <class Int>
Status read_whole(const Json& json, Int& out) {
  constexpr auto low = std::numeric_limits<Int>::min();
  constexpr auto high = std::numeric_limits<Int>::max();
  const auto refuse = [&] {
    return fail(fmt::format("expected a whole number from {} to {}, found {}", low, high,
                            describe_json(json)));
  };
  // Unsigned JSON numbers are tested first, so the branch below sees only values stored as signed,
  // such as negatives; 300 is refused for uint8_t here.
  if (json.is_number_unsigned()) {
    const uint64_t value = json.get<uint64_t>();
    if (value > static_cast<uint64_t>(high)) return refuse();
    out = static_cast<Int>(value);
    return {};
  }
  if (json.is_number_integer()) {
    const int64_t value = json.get<int64_t>();
    // Negative values are refused for an unsigned target before the cast to uint64_t could turn
    // them into huge numbers, e.g. -1 for uint32_t.
    if constexpr (std::is_unsigned_v<Int>) {
      if (value < 0 || static_cast<uint64_t>(value) > static_cast<uint64_t>(high)) {
        return refuse();
      }
    } else {
      // Both bounds widen to int64_t without loss, so -2147483649 is refused for int32_t.
      if (value < static_cast<int64_t>(low) || value > static_cast<int64_t>(high)) {
        return refuse();
      }
    }
    out = static_cast<Int>(value);
    return {};
  }
  return refuse();
}

// Page numbers are written in decimal digits only: no sign, no blanks, at least one digit.
std::optional<uint32_t> page_number_key(const std::string& key) {
  // Ten digits at most keep the running value below 10^10, so it cannot overflow uint64_t before
  // the range check. Leading zeros are accepted, so "007" reads as page 7.
  if (key.empty() || key.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still pass the 32-bit limit, e.g. "4294967296", which is refused here.
  if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The three overloads put the field name in front, e.g. "field `targetDpi`: expected a whole
// number from 0 to 4294967295, found the number 1.5".
Status read_settings_field(const Json& json, std::string_view name, uint32_t& out) {
  if (auto read = read_whole(json, out); !read) {
    return fail(read.error().with_context(fmt::format("field `{}`: ", name)));
  }
  return {};
}

Status read_settings_field(const Json& json, std::string_view name, uint8_t& out) {
  if (auto read = read_whole(json, out); !read) {
    return fail(read.error().with_context(fmt::format("field `{}`: ", name)));
  }
  return {};
}

Status read_settings_field(const Json& json, std::string_view name, bool& out) {
  if (auto read = read_value(json, out); !read) {
    return fail(read.error().with_context(fmt::format("field `{}`: ", name)));
  }
  return {};
}

}  // namespace

std::string describe_json(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("the boolean {}", json.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "the number " + json.dump();
    case Json::value_t::string:
      // A string's content stays out of every mismatch text.
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view description) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, description);
}

Status read_value(const Json& json, std::string& out) {
  if (!json.is_string()) return fail("expected a string, found " + describe_json(json));
  out = json.get<std::string>();
  return {};
}

Status read_path(const Json& json, std::string& out) {
  if (auto read = read_value(json, out); !read) return read;
  // A NUL would cut the name short at the system call. The check runs after the copy, so `out`
  // already holds the refused text when the failure returns.
  if (out.find('\0') != std::string::npos) {
    return fail("expected a path, found a string holding a NUL character");
  }
  return {};
}

Status read_path_list(const Json& json, std::vector<std::string>& out) {
  return read_list(json, out, read_path);
}

Status read_value(const Json& json, bool& out) {
  if (!json.is_boolean()) return fail("expected a boolean, found " + describe_json(json));
  out = json.get<bool>();
  return {};
}

Status read_value(const Json& json, uint32_t& out) { return read_whole(json, out); }
Status read_value(const Json& json, int32_t& out) { return read_whole(json, out); }
Status read_value(const Json& json, uint64_t& out) { return read_whole(json, out); }

Status read_value(const Json& json, double& out) {
  if (!json.is_number()) return fail("expected a number, found " + describe_json(json));
  out = json.get<double>();
  return {};
}

Status read_value(const Json& json, TextMap& out) {
  if (!json.is_object()) return fail("expected an object of strings, found " + describe_json(json));
  // `out` is cleared first. On a non-string value, the entries read before it stay in `out` while
  // the failure is returned.
  out.clear();
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) {
      return fail(
          fmt::format("key \"{}\": expected a string, found {}", key, describe_json(value)));
    }
    out[key] = value.get<std::string>();
  }
  return {};
}

Status read_value(const Json& json, PageRotations& out) {
  if (!json.is_object()) {
    return fail("expected an object of page rotations, found " + describe_json(json));
  }
  out.angles.clear();
  // Keys naming the same page, such as "7" and "007", both pass; the one met later in iteration
  // keeps its angle.
  for (const auto& [key, value] : json.items()) {
    const auto page = page_number_key(key);
    if (!page) {
      return fail(
          fmt::format("key \"{}\": expected a page number written in decimal digits "
                      "from 0 to 4294967295",
                      key));
    }
    int32_t angle = 0;
    // Angles only need to fit int32_t; they are not reduced to multiples of 90 here. The key goes
    // in front of the inner mismatch.
    if (auto read = read_whole(value, angle); !read) {
      return fail(read.error().with_context(fmt::format("key \"{}\": ", key)));
    }
    out.angles[*page] = angle;
  }
  return {};
}

Status read_value(const Json& json, pdf_compress::AdvancedCompressionSettings& out) {
  // The field order is also the position order of the array form: [targetDpi, jpegQuality,
  // autoGrayscale, autoBlackWhite].
  static constexpr std::array<const char*, 4> kFields = {"targetDpi", "jpegQuality",
                                                         "autoGrayscale", "autoBlackWhite"};
  std::array<const Json*, 4> values{};
  if (json.is_object()) {
    for (size_t i = 0; i < kFields.size(); ++i) {
      const auto found = json.find(kFields[i]);
      // The object form needs all four keys; any other keys are never looked at.
      if (found == json.end()) return fail(fmt::format("missing field `{}`", kFields[i]));
      values[i] = &*found;
    }
  } else if (json.is_array()) {
    if (json.size() != kFields.size()) {
      return fail(fmt::format("expected an array of 4 settings, found {} values", json.size()));
    }
    for (size_t i = 0; i < kFields.size(); ++i) values[i] = &json[i];
  } else {
    return fail("expected compression settings (an object or an array of 4 values), found " +
                describe_json(json));
  }
  // Fields are read into a local copy, and `out` is assigned only after all four succeed, so a
  // failure leaves `out` unchanged.
  pdf_compress::AdvancedCompressionSettings settings;
  if (auto r = read_settings_field(*values[0], kFields[0], settings.target_dpi); !r) return r;
  if (auto r = read_settings_field(*values[1], kFields[1], settings.jpeg_quality); !r) return r;
  if (auto r = read_settings_field(*values[2], kFields[2], settings.auto_grayscale); !r) return r;
  if (auto r = read_settings_field(*values[3], kFields[3], settings.auto_black_white); !r) return r;
  out = settings;
  return {};
}

}  // namespace tarnwick::backend::detail
