// Reading a call's JSON arguments by key, in a fixed order, into typed values.
//
// The kinds and their JSON forms: text (a string); boolean; unsigned 32-bit, signed 32-bit and
// unsigned size (whole numbers in range: 1.0 and 1e3 are not whole numbers); 64-bit float (any
// number); lists (arrays of one kind); `TextMap` (an object whose values are strings);
// `PageRotations` (an object whose keys are decimal digits reading as an unsigned 32-bit page
// number and whose values are signed 32-bit numbers); `AdvancedCompressionSettings` (an object
// with its four keys, unknown keys ignored, or an array of the four values); `PathArg` and
// `PathListArg` (a text, or a list of texts, that names a file or folder and holds no NUL
// character: the system would read the name only up to it, so "a.pdf\0.txt" would open a.pdf);
// optional X (the key absent or null, or an X).
//
// The first key that cannot be read ends the reading with the argument error
// "invalid args `{key}` for command `{command}`: {description}", where the description is
// "command {command} missing required key {key}" or a description of the mismatch. The
// descriptions never quote a string's content, so a secret sent in the wrong place is not
// echoed. Thread-safe; no state.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "engine/pdf_compress.h"

namespace tarnwick::backend {

using TextMap = std::map<std::string, std::string>;

// Page number to angle in degrees, ascending by page.
struct PageRotations {
  std::map<uint32_t, int32_t> angles;
};

// Kinds that are read into a std::string and a std::vector<std::string>, for keys that name
// files and folders.
struct PathArg {};
struct PathListArg {};

// One value of each kind from its JSON form; the error is the mismatch description.
Status read_value(const nlohmann::json& json, std::string& out);
Status read_value(const nlohmann::json& json, bool& out);
Status read_value(const nlohmann::json& json, uint32_t& out);
Status read_value(const nlohmann::json& json, int32_t& out);
Status read_value(const nlohmann::json& json, uint64_t& out);
Status read_value(const nlohmann::json& json, double& out);
Status read_value(const nlohmann::json& json, TextMap& out);
Status read_value(const nlohmann::json& json, PageRotations& out);
Status read_value(const nlohmann::json& json, pdf_compress::AdvancedCompressionSettings& out);

template <class T>
Status read_value(const nlohmann::json& json, std::vector<T>& out);

// A text that names a file or folder: a string without NUL characters ("expected a path, found
// a string holding a NUL character").
Status read_path(const nlohmann::json& json, std::string& out);
Status read_path_list(const nlohmann::json& json, std::vector<std::string>& out);

// "invalid args `{key}` for command `{command}`: {description}"
std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view description);

// A short description of a JSON value for mismatch texts: its type, and for numbers and
// booleans its value ("a string", "the number 1.5", "null").
std::string describe_json(const nlohmann::json& json);

namespace detail {

// The type a kind is read into: the kind itself, but std::string for `PathArg` and a list of
// them for `PathListArg`.
template <class Kind>
struct ValueOf {
  using type = Kind;
};
template <>
struct ValueOf<PathArg> {
  using type = std::string;
};
template <>
struct ValueOf<PathListArg> {
  using type = std::vector<std::string>;
};
template <class Kind>
struct ValueOf<std::optional<Kind>> {
  using type = std::optional<typename ValueOf<Kind>::type>;
};

template <class Kind>
using Value = typename ValueOf<Kind>::type;

// The argument `key` of `command`, of the given kind: required unless Kind is std::optional.
template <class Kind>
Status read_argument(std::string_view command, const nlohmann::json& args, std::string_view key,
                     Value<Kind>& out);

}  // namespace detail

// Reads the keys in order into a tuple of the kinds' values. Stops at the first failure and
// returns its argument error.
template <class... Kind>
Result<std::tuple<detail::Value<Kind>...>> read_arguments(
    std::string_view command, const nlohmann::json& args,
    const std::array<std::string_view, sizeof...(Kind)>& keys) {
  std::tuple<detail::Value<Kind>...> values;
  Status status;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((status = detail::read_argument<Kind>(command, args, keys[I], std::get<I>(values)),
            status.has_value()) &&
           ...);
  }
  (std::index_sequence_for<Kind...>{});
  if (!status) return fail(status.error());
  return values;
}

// ---- templates ----

namespace detail {

// An array whose every element `read_element` accepts; a refusal names the element's index.
template <class T, class ReadElement>
Status read_list(const nlohmann::json& json, std::vector<T>& out, ReadElement read_element) {
  if (!json.is_array()) return fail("expected an array, found " + describe_json(json));
  out.clear();
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    T element{};
    if (auto read = read_element(json[i], element); !read) {
      return fail(read.error().with_context("element " + std::to_string(i) + ": "));
    }
    out.push_back(std::move(element));
  }
  return {};
}

template <class Kind>
Status read_kind(const nlohmann::json& json, Value<Kind>& out) {
  if constexpr (std::is_same_v<Kind, PathArg>) {
    return read_path(json, out);
  } else if constexpr (std::is_same_v<Kind, PathListArg>) {
    return read_path_list(json, out);
  } else {
    return read_value(json, out);
  }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Kind>
Status read_argument(std::string_view command, const nlohmann::json& args, std::string_view key,
                     Value<Kind>& out) {
  const bool present = args.is_object() && args.contains(key);
  if constexpr (IsOptional<Kind>::value) {
    if (!present || args.at(key).is_null()) {
      out.reset();
      return {};
    }
    Value<typename Kind::value_type> value{};
    if (auto read = read_kind<typename Kind::value_type>(args.at(key), value); !read) {
      return fail(argument_error(key, command, read.error().text()));
    }
    out = std::move(value);
    return {};
  } else {
    if (!present) {
      return fail(argument_error(
          key, command,
          "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    if (auto read = read_kind<Kind>(args.at(key), out); !read) {
      return fail(argument_error(key, command, read.error().text()));
    }
    return {};
  }
}

}  // namespace detail

template <class T>
Status read_value(const nlohmann::json& json, std::vector<T>& out) {
  return detail::read_list(json, out, [](const nlohmann::json& element, T& value) {
    return read_value(element, value);
  });
}

}  // namespace tarnwick::backend
