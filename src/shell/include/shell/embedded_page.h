// The page's files, compiled into the program Brotli-compressed by the build (tools/embed_page
// writes the table). The shell serves them to the web view under its own scheme.
//
// Everything here is immutable data and pure functions: safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnwick::shell {

struct EmbeddedFile {
  // The path below the page folder with a leading slash: "/index.html", "/assets/index-<hash>.js".
  std::string_view key;
  std::string_view content_type;
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // decompressed
};

// The table the build generated from ui/dist, sorted by key.
std::span<const EmbeddedFile> embedded_page();

// The file whose key equals `key` exactly, or nullptr.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view key);

// The file's bytes. Error "embedded file {key} is damaged" when the Brotli data does not
// decompress to exactly `size` bytes.
Result<std::string> decompress(const EmbeddedFile& file);

// The content type that a file name's extension names ("text/html" for ".html", ...);
// "application/octet-stream" for an extension without one.
std::string_view content_type_for(std::string_view file_name);

}  // namespace tarnwick::shell
