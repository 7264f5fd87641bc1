/*
 * Finds a page file by key, restores its bytes from Brotli and names its content type from its
 * file name.
 */
#include "shell/embedded_page.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace tarnwick::shell {

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view key) {
  // A linear scan with exact, case-sensitive equality, so the table's sort order is not relied on.
  auto found = std::ranges::find(files, key, &EmbeddedFile::key);
  return found == files.end() ? nullptr : &*found;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  // One spare byte shows a stream that is longer than the table says.
  std::string bytes(file.size + 1, '\0');
  // Passed in as the buffer's capacity and set by the decoder to the bytes it wrote.
  size_t decoded = bytes.size();
  auto status = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                                        reinterpret_cast<uint8_t*>(bytes.data()));
  // Too much data overflows the spare byte or leaves `decoded` at size + 1, and too little leaves
  // it short, so both count as damage.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return fail(fmt::format("embedded file {} is damaged", file.key));
  }
  bytes.resize(decoded);
  return bytes;
}

// The first suffix in table order wins, case-sensitively: "app.min.js" gives "text/javascript",
// while "INDEX.HTML" falls through to octet-stream.
std::string_view content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : types) {
    if (file_name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace tarnwick::shell
