// The options of the page's open dialog and the shape of its answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarnwick::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
};

// Reads {multiple?, directory?, title?, filters?: [{name, extensions}]}; absent or null keys
// keep their defaults. Error: the argument error of "dialog:open" naming the first bad key.
Result<OpenDialogOptions> read_open_dialog_options(const nlohmann::json& args);

// A glob that matches the extension in any letter case: "pdf" gives "*.[pP][dD][fF]".
std::string extension_pattern(const std::string& extension);

// What the page receives: null when nothing was chosen, the list of paths with `multiple`,
// else the one path.
nlohmann::ordered_json open_dialog_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace tarnwick::shell
