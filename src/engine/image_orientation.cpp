// Turning a photograph upright as its EXIF orientation says.
#include <cstring>

#include "detail/exif_orientation.h"
#include "engine/image_codec.h"

namespace tarnwick::image_codec {
namespace {

// A position in the stored image.
struct Point {
  uint32_t x = 0, y = 0;
};

// The stored pixel that shows at (x, y) of the upright image of `width` x `height` pixels.
Point stored_point(Orientation orientation, uint32_t x, uint32_t y, uint32_t width,
                   uint32_t height) {
  // Maps an upright position back to the stored one. Example: rotated_90 with an upright image of
  // 4 x 3 sends (0, 0) to stored (0, 3), so the stored bottom-left corner shows at the top left.
  switch (orientation) {
    case Orientation::upright:
      return {x, y};
    case Orientation::mirrored:
      return {width - 1 - x, y};
    case Orientation::rotated_180:
      return {width - 1 - x, height - 1 - y};
    case Orientation::flipped:
      return {x, height - 1 - y};
    case Orientation::transposed:
      return {y, x};
    case Orientation::rotated_90:
      return {y, width - 1 - x};
    case Orientation::transversed:
      return {height - 1 - y, width - 1 - x};
    case Orientation::rotated_270:
      return {height - 1 - y, x};
  }
  // Reached only by a value outside the eight enumerators, which is copied unchanged.
  return {x, y};
}

}  // namespace

Orientation jpeg_orientation(std::span<const uint8_t> bytes) {
  return engine::detail::exif_orientation(bytes);
}

bool swaps_sides(Orientation orientation) {
  return orientation == Orientation::transposed || orientation == Orientation::rotated_90 ||
         orientation == Orientation::transversed || orientation == Orientation::rotated_270;
}

// An upright image is moved straight out. Otherwise the byte count is kept, because only the
// arrangement changes.
Image upright(Image image, Orientation orientation) {
  if (orientation == Orientation::upright) return image;
  const bool swapped = swaps_sides(orientation);
  Image out;
  out.format = image.format;
  out.width = swapped ? image.height : image.width;
  out.height = swapped ? image.width : image.height;
  out.pixels.resize(image.pixels.size());
  const size_t channels = static_cast<size_t>(image_codec::channels(image.format));
  uint8_t* to = out.pixels.data();
  // Writes the output in row order and gathers each pixel from the source. stored_point gets the
  // upright sides, while the source offset uses the stored width.
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x, to += channels) {
      const Point from = stored_point(orientation, x, y, out.width, out.height);
      std::memcpy(to, image.pixels.data() + (size_t{from.y} * image.width + from.x) * channels,
                  channels);
    }
  }
  return out;
}

}  // namespace tarnwick::image_codec
