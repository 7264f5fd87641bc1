/*
 * Reads the page's "dialog:open" arguments into OpenDialogOptions, checking each optional key's
 * type in turn and stopping at the first bad one with an argument error that names it. It also
 * turns a filter extension into a glob that ignores letter case, and shapes the chosen paths into
 * the answer the page receives.
 */
#include "shell/dialog_options.h"

#include <cctype>

#include "shell/bridge_protocol.h"

namespace tarnwick::shell {
namespace {

// Every argument error below names this command, since these options only ever come from the open
// dialog.
constexpr std::string_view command = "dialog:open";

using Json = nlohmann::json;

// Yields nullptr for args that are not an object, an absent key or a null value, so all three keep
// the default; non-object args therefore read as all defaults rather than failing.
const Json* optional_key(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return nullptr;
  return &args.at(key);
}

bool has_text(const Json& object, const char* key) {
  return object.contains(key) && object.at(key).is_string();
}

Result<std::vector<DialogFilter>> read_filters(const Json& value) {
  // Any fault inside the list, however deep, is reported against the key "filters".
  auto invalid = [](const char* what) { return fail(invalid_args_text("filters", command, what)); };
  if (!value.is_array()) return invalid("expected a list of filters");
  std::vector<DialogFilter> filters;
  for (size_t i = 0; i < value.size(); ++i) {
    const Json& entry = value.at(i);
    if (!entry.is_object()) return invalid("expected a filter object");
    if (!has_text(entry, "name")) return invalid("a filter needs a text name");
    if (!entry.contains("extensions") || !entry.at("extensions").is_array()) {
      return invalid("a filter needs a list of extensions");
    }
    const Json& extensions = entry.at("extensions");
    // A filter is pushed only after all its extensions check out; one bad extension fails the
    // whole read, with no partial list returned.
    DialogFilter filter{entry.at("name").get<std::string>(), {}};
    for (size_t k = 0; k < extensions.size(); ++k) {
      if (!extensions.at(k).is_string()) return invalid("an extension must be a text");
      filter.extensions.push_back(extensions.at(k).get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

Result<OpenDialogOptions> read_open_dialog_options(const Json& args) {
  OpenDialogOptions options;
  // Each pair holds a key and a pointer into the local `options`, so one loop checks and stores
  // both booleans.
  for (auto [key, flag] :
       {std::pair{"multiple", &options.multiple}, std::pair{"directory", &options.directory}}) {
    if (const Json* value = optional_key(args, key)) {
      if (!value->is_boolean()) return fail(invalid_args_text(key, command, "expected a boolean"));
      *flag = value->get<bool>();
    }
  }
  if (const Json* title = optional_key(args, "title")) {
    if (!title->is_string()) return fail(invalid_args_text("title", command, "expected a text"));
    options.title = title->get<std::string>();
  }
  if (const Json* filters = optional_key(args, "filters")) {
    auto read = read_filters(*filters);
    if (!read) return fail(read.error());
    options.filters = std::move(*read);
  }
  return options;
}

// Letters become a lower/upper bracket pair, and glob metacharacters are bracketed so they match
// literally: "p*f" gives "*.[pP][*][fF]". Other bytes pass unchanged, and an empty extension gives
// "*." alone.
std::string extension_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Without `multiple` only the first path is answered, even when several were given.
nlohmann::ordered_json open_dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  if (paths.empty()) return nullptr;
  if (multiple) return paths;
  return paths.front();
}

}  // namespace tarnwick::shell
