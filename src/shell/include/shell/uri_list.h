// Files dragged onto the window arrive as a text/uri-list; the page wants paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::shell {

// The local paths named by the file: URIs of a text/uri-list (comments and other schemes
// skipped), in list order, as UTF-8 text (invalid sequences replaced by U+FFFD).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace tarnwick::shell
