// JPEG and PNG bytes through the codec's decoders: the format chosen from the bytes, both
// readings of four-component JPEGs, the header alone, reduced-scale decoding, re-encoding from
// the coefficients (whose output must then decode), and the EXIF orientation with the turn it
// asks for.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/image_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  using image_codec::CmykSamples;
  const auto bytes = fuzz::bytes_of(data, size);

  const image_codec::Orientation orientation = image_codec::jpeg_orientation(bytes);
  const auto value = static_cast<int>(orientation);
  if (value < 1 || value > 8) __builtin_trap();
  if (auto image = image_codec::decode(bytes, CmykSamples::as_stored)) {
    const size_t samples = image->pixels.size();
    const image_codec::Image turned = image_codec::upright(std::move(*image), orientation);
    if (turned.pixels.size() != samples) __builtin_trap();
  }
  const auto header = image_codec::jpeg_info(bytes);
  if (!header) return 0;
  // The Adobe reading differs from the stored one only for CMYK and YCCK.
  if (header->components == 4) (void)image_codec::decode(bytes, CmykSamples::inverted_when_adobe);
  for (const image_codec::ImageSize at_least : {image_codec::ImageSize{0, 0}, {1, 1}, {13, 7}}) {
    (void)image_codec::decode_jpeg_at_least(bytes, at_least);
  }
  if (const auto transcoded = image_codec::transcode_jpeg(bytes, 92)) {
    if (!image_codec::decode(transcoded->bytes, CmykSamples::as_stored)) __builtin_trap();
  }
  return 0;
}
