// The default window icon: the application's icon (icons/icon.png), compiled into the program as
// uncompressed pixels by the build (tools/embed_icon decodes the PNG), so that the window never
// reads a file or decodes an image to show it.
//
// Immutable data: safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::shell {

struct WindowIcon {
  uint32_t width = 0;
  uint32_t height = 0;
  // 8-bit samples red, green, blue, alpha (not premultiplied), rows top to bottom, packed:
  // width * height * 4 bytes.
  std::span<const uint8_t> rgba;
};

// The icon the build embedded: 512 x 512.
WindowIcon window_icon();

}  // namespace tarnwick::shell
