// PNG decoding and encoding on libpng.
//
// libpng reports errors by longjmp to the setjmp of the calling function; as with the JPEG
// adapter, functions that call setjmp keep only trivially destructible locals and buffers live
// in their callers. Warnings are dropped; nothing is printed.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <png.h>
#include <zlib.h>

#include <fmt/format.h>

#include "detail/codec_adapters.h"

namespace tarnwick::engine::detail {
namespace {

// run_read's three results: decode_png turns memory_limit into "Memory limit exceeded" and failed
// into a format error carrying the text held in Messages.
enum class Outcome { ok, failed, memory_limit };

// libpng's error pointer points here. A fixed char array stays valid and needs no destructor when
// longjmp skips the frames between the error and setjmp.
struct Messages {
  char text[256];
};

// libpng requires its error handler not to return. The message is cut to 255 characters plus the
// terminator, then control jumps to the setjmp in run_read or run_write.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp message) {
  auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
  std::snprintf(messages->text, sizeof(messages->text), "%s", message ? message : "unknown");
  png_longjmp(png, 1);
}

void drop_warning(png_structp, png_const_charp) {}

// ---- decoding ----

struct ReadJob {
  std::span<const uint8_t> bytes;
  // Bytes handed to libpng so far. It never exceeds bytes.size(), because read_bytes checks before
  // it advances.
  size_t offset = 0;
  Messages messages;
  // Both point at decode_png's locals, so the buffers outlive the setjmp frame in run_read.
  Image* image = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// The bound is written as count > size - offset so that offset + count cannot overflow. Example:
// 100 bytes at offset 96 with a request for 8 gives 8 > 4, so png_error jumps and the decode fails
// with "unexpected end of data".
void read_bytes(png_structp png, png_bytep out, size_t count) {
  auto* job = static_cast<ReadJob*>(png_get_io_ptr(png));
  if (count > job->bytes.size() - job->offset) png_error(png, "unexpected end of data");
  std::memcpy(out, job->bytes.data() + job->offset, count);
  job->offset += count;
}

// Called after png_read_update_info, so it sees the colour type after the transforms. The default
// branch turns RGB and anything else into rgb8.
PixelFormat format_of(png_byte colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return PixelFormat::gray8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return PixelFormat::gray_alpha8;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return PixelFormat::rgba8;
    default:
      return PixelFormat::rgb8;
  }
}

// Palettes and low bit depths expanded, transparency chunks turned into alpha, 16-bit samples
// scaled to 8 bits with rounding.
void ask_for_8_bit_samples(png_structp png, png_infop info) {
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  // This lets png_read_image run every interlace pass itself and hand back complete rows.
  png_set_interlace_handling(png);
  // This must come after the transforms are requested, so that the row size and colour type read
  // afterwards include them.
  png_read_update_info(png, info);
}

// Each row pointer aims into image.pixels, so the pixels must not be resized again before
// png_read_image. A failed allocation returns false, so run_read reports memory_limit instead of
// throwing.
bool allocate_output(ReadJob& job, size_t row_bytes) {
  Image& image = *job.image;
  try {
    image.pixels.resize(row_bytes * image.height);
    job.rows->resize(image.height);
    for (size_t y = 0; y < image.height; ++y) (*job.rows)[y] = image.pixels.data() + y * row_bytes;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Outcome run_read(ReadJob& job) {
  job.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.messages, jump_on_error, drop_warning);
  // If libpng cannot create its read struct, that counts as a memory limit, not as bad data.
  if (job.png == nullptr) return Outcome::memory_limit;
  job.info = png_create_info_struct(job.png);
  if (setjmp(png_jmpbuf(job.png))) {
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return Outcome::failed;
  }
  // The null check comes after setjmp, so png_error lands in the handler that frees the read
  // struct.
  if (job.info == nullptr) png_error(job.png, "out of memory");
  png_set_read_fn(job.png, &job, read_bytes);
  png_read_info(job.png, job.info);
  ask_for_8_bit_samples(job.png, job.info);
  Image& image = *job.image;
  image.width = png_get_image_width(job.png, job.info);
  image.height = png_get_image_height(job.png, job.info);
  image.format = format_of(png_get_color_type(job.png, job.info));
  const size_t row_bytes = png_get_rowbytes(job.png, job.info);
  // Rows must be tightly packed. For example, width 3 in rgb8 needs 9 bytes, or the rows would not
  // fit the buffer.
  if (row_bytes != size_t{image.width} * channels(image.format)) png_error(job.png, "bad row size");
  // The product is taken in 64 bits so that a huge height cannot wrap. Because of the
  // short-circuit, allocation happens only under the limit.
  if (uint64_t{row_bytes} * image.height > kDecodeLimitBytes || !allocate_output(job, row_bytes)) {
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return Outcome::memory_limit;
  }
  png_read_image(job.png, job.rows->data());
  // The chunks after the image data do not change the pixels, so they are not read.
  png_destroy_read_struct(&job.png, &job.info, nullptr);
  return Outcome::ok;
}

// ---- encoding ----

struct WriteJob {
  const Image* image = nullptr;
  std::vector<uint8_t>* out = nullptr;
  Messages messages;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// This catches bad_alloc so that write_bytes can report it through png_error, which jumps back to
// run_write's setjmp.
bool append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
  try {
    out.insert(out.end(), bytes, bytes + count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void write_bytes(png_structp png, png_bytep bytes, size_t count) {
  auto* job = static_cast<WriteJob*>(png_get_io_ptr(png));
  if (!append(*job->out, bytes, count)) png_error(png, "out of memory");
}

// The output is an in-memory vector, so there is nothing to flush.
void flush_nothing(png_structp) {}

int colour_type_of(PixelFormat format) {
  switch (format) {
    case PixelFormat::gray8:
      return PNG_COLOR_TYPE_GRAY;
    case PixelFormat::gray_alpha8:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PixelFormat::rgb8:
      return PNG_COLOR_TYPE_RGB;
    case PixelFormat::rgba8:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
  // This is reached only for a value outside the enum's named formats.
  return PNG_COLOR_TYPE_RGB;
}

bool run_write(WriteJob& job) {
  job.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &job.messages, jump_on_error, drop_warning);
  // No error handler ran, so the message is set here.
  if (job.png == nullptr) {
    std::snprintf(job.messages.text, sizeof(job.messages.text), "out of memory");
    return false;
  }
  job.info = png_create_info_struct(job.png);
  if (setjmp(png_jmpbuf(job.png))) {
    png_destroy_write_struct(&job.png, &job.info);
    return false;
  }
  if (job.info == nullptr) png_error(job.png, "out of memory");
  png_set_write_fn(job.png, &job, write_bytes, flush_nothing);
  const Image& image = *job.image;
  // Samples are always written at 8 bits per channel, matching the four pixel formats.
  png_set_IHDR(job.png, job.info, image.width, image.height, 8, colour_type_of(image.format),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Measured on photographs: the Paeth filter with run-length deflate is 5 to 7 times faster
  // than the library's adaptive filters with full deflate, at about the same size (+5 % in
  // colour, -6 % in grey). Full-size scans are exported page after page, so speed wins.
  png_set_filter(job.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_set_compression_strategy(job.png, Z_RLE);
  png_write_info(job.png, job.info);
  // This assumes rows are packed with no padding, as decode_png produces them.
  const size_t stride = size_t{image.width} * channels(image.format);
  for (size_t y = 0; y < image.height; ++y) {
    png_write_row(job.png, image.pixels.data() + y * stride);
  }
  // A null info means no chunks follow the image data except the end marker.
  png_write_end(job.png, nullptr);
  png_destroy_write_struct(&job.png, &job.info);
  return true;
}

}  // namespace

Result<Image> decode_png(std::span<const uint8_t> bytes) {
  Image image;
  std::vector<png_bytep> rows;
  ReadJob job;
  job.bytes = bytes;
  job.image = &image;
  job.rows = &rows;
  job.messages.text[0] = '\0';
  switch (run_read(job)) {
    case Outcome::ok:
      return image;
    case Outcome::memory_limit:
      return fail("Memory limit exceeded");
    case Outcome::failed:
      break;
  }
  return fail(fmt::format("Format error decoding PNG: {}", job.messages.text));
}

Result<std::vector<uint8_t>> encode_png(const Image& image) {
  std::vector<uint8_t> out;
  WriteJob job;
  job.image = &image;
  job.out = &out;
  job.messages.text[0] = '\0';
  try {
    // Reserves half the pixel bytes plus 1024 up front. For example, 1,000,000 pixel bytes reserve
    // 501,024.
    out.reserve(image.pixels.size() / 2 + 1024);
  } catch (const std::bad_alloc&) {
    return fail("PNG encoding failed: out of memory");
  }
  if (!run_write(job)) return fail(fmt::format("PNG encoding failed: {}", job.messages.text));
  return out;
}

}  // namespace tarnwick::engine::detail
