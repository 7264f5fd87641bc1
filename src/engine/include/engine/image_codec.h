// The image codec: decoding JPEG and PNG, pixel conversions, resampling and encoding.
//
// Pure functions over owned pixel buffers; thread-safe. Errors are the codec's own texts.
//
// Memory: big images pass through buffers of 100 MB and more; programs that recompress images
// set the allocator to keep freed memory for the next image (base/allocator.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnwick::image_codec {

// 8 bits per sample, interleaved, rows packed without padding.
enum class PixelFormat { gray8, gray_alpha8, rgb8, rgba8 };

int channels(PixelFormat format);

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format = PixelFormat::rgb8;
  std::vector<uint8_t> pixels;  // width * height * channels(format) bytes
};

// Decoding refuses images whose pixels (plus, for multi-scan JPEGs, the coefficients held for
// the whole image) would need more than this many bytes.
inline constexpr uint64_t kDecodeLimitBytes = 512ull * 1024 * 1024;

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// How the samples of a four-component (CMYK or YCCK) JPEG are read. PDF readers take them as
// stored ink values (a "Decode" array in the PDF inverts them where needed); image files
// written by Adobe's applications store them inverted and say so with an APP14 "Adobe"
// segment, which image viewers honour.
enum class CmykSamples { as_stored, inverted_when_adobe };

// Decodes JPEG or PNG bytes, the format recognised from the bytes themselves. JPEGs come out
// as gray8 or rgb8 (CMYK and YCCK converted to RGB, read as `cmyk` says), PNGs as any of the
// four formats with 16-bit samples reduced to 8 bits and palettes expanded.
// Errors: "The image format {} is not supported" for a known format that is not decoded,
// "Format error decoding {}: {}" for damaged data (format "JPEG" or "PNG" and the decoder's
// description), "The image format could not be determined" for anything else, "Memory limit
// exceeded" above the limit (checked from the header, before the pixels are allocated).
// A JPEG whose data ends early or is corrupt enough that rows would be invented is an error;
// one whose data is too short for its declared size (under one bit per 8 x 8 block, which no
// Huffman-coded file can be) fails before anything of that size is allocated, with the text of
// data that ends early ("Corrupt JPEG data: premature end of data segment").
Result<Image> decode(std::span<const uint8_t> bytes, CmykSamples cmyk = CmykSamples::as_stored);

struct JpegInfo {
  ImageSize size;
  int components = 0;  // 1 grey, 3 YCbCr or RGB, 4 CMYK or YCCK
};

// What a JPEG's header declares, without decoding it. Errors as `decode`.
Result<JpegInfo> jpeg_info(std::span<const uint8_t> bytes);

// Which colour transform a JPEG's samples went through: the one the file names (an APP14
// "Adobe" segment's flag, else YCbCr for three components and none for four), or one given
// from outside, as a PDF's "ColorTransform" entry gives it: `none` for RGB or CMYK samples,
// `ycc` for YCbCr or YCCK. An Adobe segment's flag stays in force either way, as PDF readers
// keep it; grey images have no transform.
enum class JpegTransform { as_file_says, none, ycc };

// Decodes a JPEG at the smallest of the reduced DCT scales (1/8 .. 8/8) whose result is at
// least `at_least` on both sides, so that a later resize to that size loses nothing; a size of
// at least the full size gives the full size. CMYK samples are read as stored. Errors as
// `decode`; the limit applies to the reduced size.
Result<Image> decode_jpeg_at_least(std::span<const uint8_t> bytes, ImageSize at_least,
                                   JpegTransform transform = JpegTransform::as_file_says);

// The size decode_jpeg_at_least gives a JPEG of `full` size: each side at the smallest scale n/8
// (n = 1..8) whose sides, rounded up, are at least `at_least`; the full size when none is.
ImageSize jpeg_scaled_size(ImageSize full, ImageSize at_least);

// Opens a file and decodes it with the decoder its extension selects (case-insensitive: "jpg",
// "jpeg", "jfif" for JPEG; "png", "apng" for PNG); the content is not examined for a format.
// CMYK JPEGs are read as image files are (inverted when marked by Adobe).
// Errors: the system error text when the file cannot be read; "The file extension {} was not
// recognized as an image format" (with the extension as named); "The image format could not be
// determined" when the name has no extension; "The image format {} is not supported" for the
// extension of a known format that is not decoded; decoding errors.
Result<Image> decode_file(const std::filesystem::path& path);

// How a photograph's stored pixels are to be turned to be seen upright: the eight values of
// the EXIF orientation entry, named by what a viewer does to the stored image.
enum class Orientation : uint8_t {
  upright = 1,
  mirrored = 2,     // flipped left to right
  rotated_180 = 3,  // turned half a turn
  flipped = 4,      // flipped top to bottom
  transposed = 5,   // mirrored about the diagonal from the top left corner
  rotated_90 = 6,   // turned a quarter clockwise
  transversed = 7,  // mirrored about the diagonal from the top right corner
  rotated_270 = 8,  // turned a quarter anticlockwise
};

// The orientation a JPEG's EXIF segment gives (the first APP1 "Exif" segment before the image
// data, its first image directory); upright without one, and for a damaged segment or a value
// other than a single SHORT from 1 to 8. Never fails; reads no further than the bytes given.
Orientation jpeg_orientation(std::span<const uint8_t> bytes);

// True for the orientations that turn the image a quarter, so that width and height swap.
bool swaps_sides(Orientation orientation);

// The stored image turned as `orientation` says, in the same pixel format. The turned copy is
// made beside the stored pixels, so for a moment both are held.
Image upright(Image image, Orientation orientation);

// `decode_file`, with a JPEG's pixels then turned upright as its EXIF orientation says. A PNG's
// pixels are taken as stored: its EXIF chunk is a late addition that few programs write, and
// editors that turn a PNG's pixels tend to copy the source's EXIF along unchanged, so an
// orientation found there says as often that the pixels were turned already. Errors as
// `decode_file`.
Result<Image> decode_file_upright(const std::filesystem::path& path);

// A JPEG re-encoded from another JPEG's coefficients: the image's size and the new file, whose
// pixels keep the source's stored orientation, and the orientation the source's EXIF segment
// gives them (the new file carries no EXIF).
struct TranscodedJpeg {
  ImageSize size;
  std::vector<uint8_t> bytes;
  Orientation orientation = Orientation::upright;
};

// Re-encodes a YCbCr or grey JPEG (baseline or progressive) without going through pixels:
// every DCT coefficient is requantised from the source's tables to those `encode_jpeg` uses at
// `quality` (new = round(old x source step / new step)), and the result is written as a
// three-component baseline JFIF with optimised Huffman tables. The source's chroma sampling is
// kept; a grey source gets neutral chroma at half resolution both ways. Faster than decoding
// and encoding, and where the source's steps are coarser than the new ones (most photographs)
// closer to the source; where they are finer and the chroma is subsampled, encoding the pixels
// (full-resolution chroma from quality 90) keeps a little more colour detail in a larger file.
// Returns nothing, so that the caller decodes the pixels instead (and that decoder reports what
// is wrong), for any other colour model (RGB by Adobe segment or component ids, CMYK, YCCK),
// for data that would not decode cleanly (damaged, or rows libjpeg would invent), for
// coefficients above the decode limit, and when writing fails. Precondition: quality 1..100.
std::optional<TranscodedJpeg> transcode_jpeg(std::span<const uint8_t> bytes, int quality);

// `transcode_jpeg` of a file that `decode_file` would hand to the JPEG decoder; nothing for any
// other file and for a file that cannot be read.
std::optional<TranscodedJpeg> transcode_jpeg_file(const std::filesystem::path& path, int quality);

// Conversions; the grey weights are 0.2126, 0.7152 and 0.0722 (rounded to nearest). Alpha is
// dropped, not blended. An image already in the target format is returned as it is (moved);
// to_gray8 converts in place, so it needs no second image of the full size.
Image to_rgb8(Image image);
Image to_gray8(Image image);

// The size that fits `box` keeping the aspect ratio: the scale is the smaller of
// box.width / width and box.height / height, each side rounded half away from zero, at least 1.
ImageSize fit_size(ImageSize size, ImageSize box);

// Resampling needs memory in proportion to the output (and a few MiB), whatever the source's
// size: a row of half a billion pixels is filtered in parts.

// A thumbnail of fit_size(image, box): each pixel the average of the source area it covers
// (small images are enlarged). Keeps the pixel format.
Image thumbnail(const Image& image, ImageSize box);

// Resizes to exactly `size` by area averaging, as `thumbnail` does. Keeps the pixel format.
Image resize_area(const Image& image, ImageSize size);

// Resizes to exactly `size` with the triangle (linear) filter. Keeps the pixel format.
Image resize_triangle(const Image& image, ImageSize size);

// Baseline JFIF at quality 1..100 with optimised Huffman tables: gray8 and gray_alpha8 as one
// component, the others as three (YCbCr; chroma at half resolution both ways below quality 90,
// full resolution from 90 on). Alpha is dropped without blending.
// Errors: "Invalid image size ({} x {}) to encode as JPEG: width and height must be >= 1 and
// <= 65535"; "Invalid JPEG quality {}: it must be from 1 to 100"; "JPEG encoding failed: {}"
// with libjpeg's description (it stops at 65500 pixels a side: "Maximum supported image
// dimension is 65500 pixels").
Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality);

// PNG of the image in its own pixel format (Paeth filter, run-length deflate: fast at about
// the size of the library's default settings).
// Errors: "Invalid image size ({} x {}) to encode as PNG"; "PNG encoding failed: {}".
Result<std::vector<uint8_t>> encode_png(const Image& image);

// Standard Base64 (RFC 4648) with "=" padding and no line breaks.
std::string base64(std::span<const uint8_t> bytes);

}  // namespace tarnwick::image_codec
