// Format recognition, the decoders chosen by bytes or by file name, pixel conversions, JPEG and
// PNG encoding entry points and Base64. The libraries themselves sit behind the adapters.
#include "engine/image_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/codec_adapters.h"
#include "detail/exif_orientation.h"

namespace tarnwick::image_codec {
namespace {

// True when `bytes` holds `prefix` starting at offset `at`. The size check runs first, so memcmp
// never reads past the end, and input shorter than the signature simply does not match.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Only jpeg and png are decoded. unsupported carries a name for the error text, and unknown
// carries none.
enum class Format { jpeg, png, unsupported, unknown };

struct Recognised {
  Format format;
  // Stays empty for Format::unknown, whose error message names no format.
  const char* name = "";
};

// Signatures of the formats we decode and of those we know but do not decode.
Recognised recognise(std::span<const uint8_t> bytes) {
  using namespace std::string_view_literals;
  // Signatures are tried in order and the first match wins, so JPEG and PNG are settled before the
  // table is consulted.
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return {Format::jpeg, "JPEG"};
  if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv)) return {Format::png, "PNG"};
  // The `sv` literals keep their embedded zero bytes, as in the TIFF and ICO entries; a plain C
  // string would end at the first zero and compare a shorter prefix.
  const std::pair<std::string_view, const char*> others[] = {
      {"GIF87a"sv, "GIF"},
      {"GIF89a"sv, "GIF"},
      {"II*\0"sv, "TIFF"},
      {"MM\0*"sv, "TIFF"},
      {"BM"sv, "BMP"},
      {"\0\0\1\0"sv, "ICO"},
      {"qoif"sv, "QOI"},
      {"farbfeld"sv, "Farbfeld"},
      {"#?RADIANCE"sv, "HDR"},
      {"v/1\x01"sv, "OpenEXR"},
      {"DDS "sv, "DDS"},
      {"\xFF\x4F\xFF\x51"sv, "JPEG 2000"},
      {"\0\0\0\x0CjP  "sv, "JPEG 2000"},
  };
  for (const auto& [signature, name] : others) {
    if (starts_with(bytes, signature)) return {Format::unsupported, name};
  }
  // WebP takes two checks, one tag at offset 0 and one at offset 8. The four bytes between them
  // are not compared.
  if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) {
    return {Format::unsupported, "WebP"};
  }
  // This tag is compared at offset 4, so the first four bytes may hold anything.
  if (starts_with(bytes, "ftypavif"sv, 4)) return {Format::unsupported, "AVIF"};
  return {Format::unknown};
}

// Any format other than png goes to the JPEG decoder, so callers pass only jpeg or png. The
// UINT32_MAX pair as the least size asks for no reduction, as decode_jpeg_at_least does for a size
// at least the full one.
Result<Image> decode_as(Format format, std::span<const uint8_t> bytes, CmykSamples cmyk) {
  if (format == Format::png) return engine::detail::decode_png(bytes);
  return engine::detail::decode_jpeg(bytes, {UINT32_MAX, UINT32_MAX}, cmyk);
}

// The format a file name's extension selects.
Result<Format> format_by_extension(const std::filesystem::path& path) {
  // An empty result means the name has no extension, which gets the same text as undetectable
  // bytes.
  const auto extension = base::extension(path);
  if (!extension) return fail("The image format could not be determined");
  // Lower-casing makes "JPG" and "Jpeg" select the same decoder as "jpg".
  const std::string lower = base::ascii_lower(*extension);
  if (lower == "jpg" || lower == "jpeg" || lower == "jfif") return Format::jpeg;
  if (lower == "png" || lower == "apng") return Format::png;
  const std::pair<std::string_view, const char*> known[] = {
      {"gif", "GIF"},     {"tif", "TIFF"},    {"tiff", "TIFF"},     {"webp", "WebP"},
      {"bmp", "BMP"},     {"ico", "ICO"},     {"avif", "AVIF"},     {"qoi", "QOI"},
      {"pbm", "PNM"},     {"pgm", "PNM"},     {"ppm", "PNM"},       {"pnm", "PNM"},
      {"pam", "PNM"},     {"tga", "TGA"},     {"dds", "DDS"},       {"hdr", "HDR"},
      {"exr", "OpenEXR"}, {"ff", "Farbfeld"}, {"jp2", "JPEG 2000"}, {"j2k", "JPEG 2000"},
  };
  // An extension of a known but undecoded format gets an error naming that format. Every other
  // extension falls through to the generic message, converted with lossy_utf8 for the text.
  for (const auto& [name, format] : known) {
    if (lower == name) return fail(fmt::format("The image format {} is not supported", format));
  }
  return fail(fmt::format("The file extension .{} was not recognized as an image format",
                          base::lossy_utf8(*extension)));
}

Image with_format(const Image& image, PixelFormat format) {
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.format = format;
  out.pixels.resize(size_t{image.width} * image.height * channels(format));
  return out;
}

// Luminance with the weights 0.2126, 0.7152 and 0.0722 in 16-bit fixed point (they add up to
// exactly 65536, so white stays 255), rounded to nearest.
uint8_t luminance(uint8_t r, uint8_t g, uint8_t b) {
  // Example: pure red (255, 0, 0) gives (13933 * 255 + 32768) >> 16 = 3585683 >> 16 = 54, matching
  // 0.2126 * 255 = 54.2.
  return static_cast<uint8_t>((13933u * r + 46871u * g + 4732u * b + 32768u) >> 16);
}

}  // namespace

// The switch covers every enumerator. The final return runs only for a value outside the enum and
// treats it as three channels.
int channels(PixelFormat format) {
  switch (format) {
    case PixelFormat::gray8:
      return 1;
    case PixelFormat::gray_alpha8:
      return 2;
    case PixelFormat::rgb8:
      return 3;
    case PixelFormat::rgba8:
      return 4;
  }
  return 3;
}

// The format is judged from the leading bytes alone; a file name plays no part here.
Result<Image> decode(std::span<const uint8_t> bytes, CmykSamples cmyk) {
  const Recognised recognised = recognise(bytes);
  switch (recognised.format) {
    case Format::jpeg:
    case Format::png:
      return decode_as(recognised.format, bytes, cmyk);
    case Format::unsupported:
      return fail(fmt::format("The image format {} is not supported", recognised.name));
    case Format::unknown:
      break;
  }
  return fail("The image format could not be determined");
}

Result<JpegInfo> jpeg_info(std::span<const uint8_t> bytes) {
  return engine::detail::jpeg_header(bytes);
}

// Tries n = 1 to 7 eighths, each side rounded up, and returns the first size that covers
// `at_least` on both sides. Example: full 4000 x 3000 and at least 900 x 700 gives 500 x 375 at n
// = 1 (too small), then 1000 x 750 at n = 2. The uint64_t keeps length * eighths from overflowing.
ImageSize jpeg_scaled_size(ImageSize full, ImageSize at_least) {
  const auto side = [](uint32_t length, unsigned eighths) {
    return static_cast<uint32_t>((uint64_t{length} * eighths + 7) / 8);
  };
  for (unsigned eighths = 1; eighths < 8; ++eighths) {
    const ImageSize scaled{side(full.width, eighths), side(full.height, eighths)};
    if (scaled.width >= at_least.width && scaled.height >= at_least.height) return scaled;
  }
  return full;
}

Result<Image> decode_jpeg_at_least(std::span<const uint8_t> bytes, ImageSize at_least,
                                   JpegTransform transform) {
  return engine::detail::decode_jpeg(bytes, at_least, CmykSamples::as_stored, transform);
}

Result<Image> decode_file(const std::filesystem::path& path) {
  // The extension is checked before the read, so an unrecognised name costs no file access. A PNG
  // named .jpg still goes to the JPEG decoder and fails there.
  auto format = format_by_extension(path);
  if (!format) return fail(format.error());
  auto bytes = base::read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  // The span views the string's buffer, so `bytes` must stay alive until decoding ends.
  const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes->data()),
                                      bytes->size());
  return decode_as(*format, view, CmykSamples::inverted_when_adobe);
}

Result<Image> decode_file_upright(const std::filesystem::path& path) {
  auto format = format_by_extension(path);
  if (!format) return fail(format.error());
  auto bytes = base::read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes->data()),
                                      bytes->size());
  auto image = decode_as(*format, view, CmykSamples::inverted_when_adobe);
  // Errors and non-JPEG images return as decoded; only a JPEG can be turned.
  if (!image || *format != Format::jpeg) return image;
  // The orientation is read while the file's bytes are still held, because the swap below frees
  // them.
  const Orientation orientation = engine::detail::exif_orientation(view);
  // Swapping with an empty string releases the buffer, which clear() would keep.
  std::string().swap(*bytes);  // the file is not needed while the pixels are turned
  return upright(std::move(*image), orientation);
}

std::optional<TranscodedJpeg> transcode_jpeg(std::span<const uint8_t> bytes, int quality) {
  auto transcoded = engine::detail::transcode_jpeg(bytes, quality);
  // The orientation comes from the source bytes and is filled in only on success.
  if (transcoded) transcoded->orientation = engine::detail::exif_orientation(bytes);
  return transcoded;
}

std::optional<TranscodedJpeg> transcode_jpeg_file(const std::filesystem::path& path, int quality) {
  auto format = format_by_extension(path);
  // A name that does not select JPEG returns nothing before any read, the same result as a failed
  // read.
  if (!format || *format != Format::jpeg) return std::nullopt;
  auto bytes = base::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return transcode_jpeg({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, quality);
}

// An rgb8 input is moved out unchanged. A grey sample is repeated into all three channels, and
// stepping by in_channels skips any alpha byte, so gray_alpha8 advances two bytes per pixel and
// rgba8 four.
Image to_rgb8(Image image) {
  if (image.format == PixelFormat::rgb8) return image;
  Image out = with_format(image, PixelFormat::rgb8);
  const int in_channels = channels(image.format);
  const size_t pixels = size_t{image.width} * image.height;
  const uint8_t* in = image.pixels.data();
  uint8_t* rgb = out.pixels.data();
  const bool grey = image.format == PixelFormat::gray8 || image.format == PixelFormat::gray_alpha8;
  for (size_t i = 0; i < pixels; ++i, in += in_channels, rgb += 3) {
    rgb[0] = in[0];
    rgb[1] = grey ? in[0] : in[1];
    rgb[2] = grey ? in[0] : in[2];
  }
  return out;
}

Image to_gray8(Image image) {
  if (image.format == PixelFormat::gray8) return image;
  // In place: each grey sample is written at or before the first sample it is made from, so
  // the conversion needs no second image of the full size.
  const int in_channels = channels(image.format);
  const size_t pixels = size_t{image.width} * image.height;
  uint8_t* samples = image.pixels.data();
  if (image.format == PixelFormat::gray_alpha8) {
    for (size_t i = 0; i < pixels; ++i) samples[i] = samples[2 * i];
  } else {
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* in = samples + i * in_channels;
      // Only the first three samples are read, so an rgba8 pixel's alpha is ignored.
      samples[i] = luminance(in[0], in[1], in[2]);
    }
  }
  // Shrinks to one sample per pixel and drops the stale tail; the vector's capacity is not given
  // back.
  image.pixels.resize(pixels);
  image.format = PixelFormat::gray8;
  return image;
}

Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality) {
  // The size is checked before the quality, so an input failing both reports its size.
  if (image.width < 1 || image.height < 1 || image.width > 65535 || image.height > 65535) {
    return fail(fmt::format(
        "Invalid image size ({} x {}) to encode as JPEG: width and height must be >= 1 and "
        "<= 65535",
        image.width, image.height));
  }
  if (quality < 1 || quality > 100) {
    return fail(fmt::format("Invalid JPEG quality {}: it must be from 1 to 100", quality));
  }
  // Measured on photographs (bench/jpeg_chroma_bench): half-resolution chroma both ways is
  // markedly smaller at the same luminance quality below 90; from 90 on the caller asks for
  // fidelity, and full-resolution chroma keeps coloured edges sharp.
  const auto chroma = quality >= 90 ? engine::detail::ChromaSampling::full
                                    : engine::detail::ChromaSampling::half_both;
  // Example: quality 89 encodes with half_both chroma, and quality 90 with full.
  return engine::detail::encode_jpeg(image, quality, chroma);
}

Result<std::vector<uint8_t>> encode_png(const Image& image) {
  // Only empty images are rejected here; other failures come back from the encoder.
  if (image.width < 1 || image.height < 1) {
    return fail(
        fmt::format("Invalid image size ({} x {}) to encode as PNG", image.width, image.height));
  }
  return engine::detail::encode_png(image);
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every three bytes, and any remainder, take four characters. Four bytes reserve (4 + 2) / 3 * 4
  // = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Writing `i + 3 <= size` avoids the unsigned underflow that `i <= size - 3` would hit for
  // inputs under three bytes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group =
        (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  // Empty input and inputs of a multiple of three bytes end here without padding.
  if (rest == 0) return out;
  uint32_t group = uint32_t{bytes[i]} << 16;
  if (rest == 2) group |= uint32_t{bytes[i + 1]} << 8;
  out += kAlphabet[(group >> 18) & 63];
  out += kAlphabet[(group >> 12) & 63];
  // One leftover byte yields two data characters and "==", while two yield three and "=". Example:
  // "M" (0x4D) gives 0x4D0000, then indices 19 and 16, so "TQ==".
  out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
  return out;
}

}  // namespace tarnwick::image_codec
