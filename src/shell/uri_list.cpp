/*
 * Turns a text/uri-list into local paths. Each URI that GLib converts to a file name, and whose
 * host is absent, "localhost" or this machine's name, is kept through lossy UTF-8; every other URI
 * is dropped.
 */
#include "shell/uri_list.h"

#include <glib.h>

#include "base/text.h"

namespace tarnwick::shell {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  // The copy gives GLib a NUL-terminated string, which a `string_view` need not be.
  std::string text(uri_list);
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    // A file on another host has no local path.
    bool local = !host || g_str_equal(host, "localhost") || g_str_equal(host, g_get_host_name());
    if (path && local) paths.push_back(base::lossy_utf8(path));
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace tarnwick::shell
