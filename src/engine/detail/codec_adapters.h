// The codec's adapters around libjpeg-turbo and libpng: the only code that includes jpeglib.h
// and png.h. Each call owns its decoder or encoder state; all are thread-safe. Errors are the
// codec's texts (see image_codec.h); nothing is printed and no library error ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "engine/image_codec.h"

namespace tarnwick::engine::detail {

using image_codec::CmykSamples;
using image_codec::Image;
using image_codec::ImageSize;
using image_codec::JpegInfo;
using image_codec::JpegTransform;
using image_codec::kDecodeLimitBytes;
using image_codec::PixelFormat;
using image_codec::TranscodedJpeg;

// What a JPEG's frame header declares.
Result<JpegInfo> jpeg_header(std::span<const uint8_t> bytes);

// Decodes a JPEG at the smallest DCT scale n/8 whose output covers `at_least` on both sides
// (a zero size asks for the smallest scale, a size of at least the image for the full size).
// Grey stays grey; YCbCr, RGB, CMYK and YCCK come out as rgb8.
Result<Image> decode_jpeg(std::span<const uint8_t> bytes, ImageSize at_least, CmykSamples cmyk,
                          JpegTransform transform = JpegTransform::as_file_says);

// See image_codec::transcode_jpeg. Precondition: quality 1..100.
std::optional<TranscodedJpeg> transcode_jpeg(std::span<const uint8_t> bytes, int quality);

enum class ChromaSampling { full, half_horizontal, half_both };

// Baseline JFIF with optimised Huffman tables. Preconditions: sides 1..65535, quality 1..100.
Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality, ChromaSampling chroma);

// Decodes a PNG into the pixel format its colour type gives after expanding palettes and low
// bit depths and reducing 16-bit samples to 8 bits.
Result<Image> decode_png(std::span<const uint8_t> bytes);

// A PNG of the image in its own pixel format with the library's default compression.
// Precondition: both sides at least 1.
Result<std::vector<uint8_t>> encode_png(const Image& image);

}  // namespace tarnwick::engine::detail
