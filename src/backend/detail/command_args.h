// Reading a call's JSON arguments by key, in a fixed order, into typed values.
//
// A command describes its arguments once, as `Arguments<Key<"name", Kind>...>`: the keys in
// reading order with their kinds. The same type reads them (`Arguments::read`), hands their
// values to the command's work by name (`arg<"name">`), and tells the command table each key's
// kind and whether it may be absent (`Arguments::keys`).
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

namespace tarnwick::backend::detail {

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

// How the reader reads a value of a kind: by the `read_value` overloads above, which the call
// below sees because they are declared before it. A kind whose record lives in another layer's
// namespace (the updater's `UpdateManifest`) specialises this beside its `KindName`, with a
// static `read` of the same form: an overload declared after this header would be found only by
// argument-dependent lookup, so only in the record's namespace, where the backend's private code
// does not belong.
template <class T>
struct ValueReader {
  static Status read(const nlohmann::json& json, T& out) { return read_value(json, out); }
};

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

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The argument `key` of `command`, of the given kind: required unless Kind is std::optional.
template <class Kind>
Status read_argument(std::string_view command, const nlohmann::json& args, std::string_view key,
                     Value<Kind>& out);

// ---- a command's keys, described once ----

// The name of a kind in the command table's description ("text", "list of paths", ...).
// Defined for every kind above; a command whose key has a kind without a name does not build.
template <class Kind>
struct KindName;
template <class Kind>
struct KindName<std::optional<Kind>> : KindName<Kind> {};

// One key as the table describes it.
struct KeyDescription {
  std::string_view key;
  std::string_view kind;
  bool optional = false;
};

template <size_t N>
constexpr bool distinct_names(const std::array<KeyDescription, N>& keys) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (keys[i].key == keys[j].key) return false;
    }
  }
  return true;
}

// The position of `name` among `keys`, N when it is not one of them.
template <size_t N>
constexpr size_t key_index(const std::array<KeyDescription, N>& keys, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (keys[i].key == name) return i;
  }
  return N;
}

// A key's JSON name as a template argument, so that a command asks for its values by name and
// a name that is not one of its keys fails to build.
template <size_t N>
struct KeyName {
  char text[N]{};
  constexpr KeyName(const char (&name)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// One argument: its key and its kind, std::optional<Kind> when the key may be absent or null.
template <KeyName Name, class Kind>
struct Key {
  static constexpr std::string_view name = Name.view();
  using kind = Kind;
};

// The values of a command's keys, read in the order listed and asked for by name with `arg`.
template <class... Keys>
struct Arguments {
  static constexpr std::array<KeyDescription, sizeof...(Keys)> keys = {KeyDescription{
      Keys::name, KindName<typename Keys::kind>::text, IsOptional<typename Keys::kind>::value}...};
  static_assert(distinct_names(keys), "a command lists one of its keys twice");

  std::tuple<Value<typename Keys::kind>...> values;

  // Reads the keys in order. Stops at the first that cannot be read and returns its argument
  // error for `command`.
  static Result<Arguments> read(std::string_view command, const nlohmann::json& json);
};

template <KeyName Name, class... Keys>
constexpr size_t index_of_key() {
  constexpr size_t index = key_index(Arguments<Keys...>::keys, Name.view());
  static_assert(index < sizeof...(Keys), "the command has no key of this name");
  return index;
}

// The value of the key `Name`: arg<"outputDir">(args).
template <KeyName Name, class... Keys>
auto& arg(Arguments<Keys...>& args) {
  return std::get<index_of_key<Name, Keys...>()>(args.values);
}

template <KeyName Name, class... Keys>
const auto& arg(const Arguments<Keys...>& args) {
  return std::get<index_of_key<Name, Keys...>()>(args.values);
}

// The names of the kinds above.
template <>
struct KindName<std::string> {
  static constexpr std::string_view text = "text";
};
template <>
struct KindName<PathArg> {
  static constexpr std::string_view text = "path";
};
template <>
struct KindName<PathListArg> {
  static constexpr std::string_view text = "list of paths";
};
template <>
struct KindName<bool> {
  static constexpr std::string_view text = "boolean";
};
template <>
struct KindName<uint32_t> {
  static constexpr std::string_view text = "unsigned 32-bit";
};
template <>
struct KindName<int32_t> {
  static constexpr std::string_view text = "signed 32-bit";
};
template <>
struct KindName<uint64_t> {
  static constexpr std::string_view text = "unsigned size";
};
template <>
struct KindName<double> {
  static constexpr std::string_view text = "64-bit float";
};
template <>
struct KindName<std::vector<uint32_t>> {
  static constexpr std::string_view text = "list of unsigned 32-bit";
};
template <>
struct KindName<std::vector<std::vector<uint32_t>>> {
  static constexpr std::string_view text = "list of lists of unsigned 32-bit";
};
template <>
struct KindName<TextMap> {
  static constexpr std::string_view text = "object of texts";
};
template <>
struct KindName<PageRotations> {
  static constexpr std::string_view text = "page-rotation map";
};
template <>
struct KindName<pdf_compress::AdvancedCompressionSettings> {
  static constexpr std::string_view text = "AdvancedCompressionSettings";
};

// ---- templates ----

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
    return ValueReader<Kind>::read(json, out);
  }
}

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

template <class... Keys>
Result<Arguments<Keys...>> Arguments<Keys...>::read(std::string_view command,
                                                    const nlohmann::json& json) {
  Arguments args;
  Status status;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((status = read_argument<typename Keys::kind>(command, json, Keys::name,
                                                        std::get<I>(args.values)),
            status.has_value()) &&
           ...);
  }
  (std::index_sequence_for<Keys...>{});
  if (!status) return fail(status.error());
  return args;
}

template <class T>
Status read_value(const nlohmann::json& json, std::vector<T>& out) {
  return read_list(json, out, [](const nlohmann::json& element, T& value) {
    return ValueReader<T>::read(element, value);
  });
}

}  // namespace tarnwick::backend::detail
