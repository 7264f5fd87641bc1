// JPEG decoding and encoding on libjpeg-turbo.
//
// Functions that call setjmp keep only trivially destructible locals (the jump must skip no
// destructor); all buffers live in their callers.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include <fmt/format.h>

#include "detail/codec_adapters.h"
#include "detail/jpeg_support.h"

namespace tarnwick::engine::detail {
namespace {

constexpr int kRowsPerBatch = 16;

ErrorState& error_state(j_common_ptr info) { return *reinterpret_cast<ErrorState*>(info->err); }

[[noreturn]] void jump_on_error(j_common_ptr info) {
  ErrorState& state = error_state(info);
  info->err->format_message(info, state.message);
  std::longjmp(state.jump, 1);
}

bool is_arithmetic_coded(j_common_ptr info) {
  return info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->arith_code;
}

// For Huffman coding the end of the data alone is no loss (a file missing only its end marker is
// common): the entropy decoder then reports running out of bits when rows really are missing.
// The arithmetic decoder reports nothing of the kind: by convention it reads zeros once its data
// stops at a marker, which an encoder relies on when it leaves out the zero bytes at the end of a
// scan, so a flat picture of any size takes a few bytes. Data that runs past the end of the file
// is then the only sign of a cut, and the rest of the picture would be invented from zeros.
bool loses_data(j_common_ptr info) {
  switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
      return true;
    case JWRN_JPEG_EOF:
      return is_arithmetic_coded(info);
    default:
      return false;
  }
}

void note_message(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace output
  ErrorState& state = error_state(info);
  info->err->num_warnings++;
  if (state.rows_complete || state.data_lost || !loses_data(info)) return;
  state.data_lost = true;
  info->err->format_message(info, state.lost_message);
}

void print_nothing(j_common_ptr) {}

// libjpeg reads a multi-scan file whole before the first row comes out, and goes on handing
// out invented rows once its data is lost, both over the whole declared size, which a few bytes
// can make billions of pixels. It reports progress at every step of both; a loss, or a scan
// past the limit, ends the decode there, as a failure.
void stop_decoding_if_lost_or_endless(j_common_ptr info) {
  ErrorState& state = error_state(info);
  if (state.data_lost && !state.rows_complete) std::longjmp(state.jump, 1);
  if (!info->is_decompressor) return;
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  const auto* guard = reinterpret_cast<const ReadGuard*>(decompress->progress);
  if (decompress->input_scan_number <= guard->most_scans) return;
  std::snprintf(state.message, sizeof state.message, "more than %d scans", guard->most_scans);
  std::longjmp(state.jump, 1);
}

uint64_t block_count(const jpeg_decompress_struct& info) {
  uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c) {
    blocks += uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  }
  return blocks;
}

bool grow(std::vector<uint8_t>& out, size_t size) {
  try {
    out.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void start_destination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
  std::vector<uint8_t>& out = *destination->out;
  if (!grow(out, std::max<size_t>(out.capacity(), 64 * 1024))) ERREXIT(info, JERR_OUT_OF_MEMORY);
  destination->manager.next_output_byte = out.data();
  destination->manager.free_in_buffer = out.size();
}

boolean extend_destination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
  std::vector<uint8_t>& out = *destination->out;
  const size_t used = out.size();
  if (!grow(out, used * 2)) ERREXIT(info, JERR_OUT_OF_MEMORY);
  destination->manager.next_output_byte = out.data() + used;
  destination->manager.free_in_buffer = out.size() - used;
  return TRUE;
}

void finish_destination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
  destination->out->resize(destination->out->size() - destination->manager.free_in_buffer);
}

// ---- decoding ----

enum class Outcome { ok, failed, memory_limit };

struct DecodeJob {
  std::span<const uint8_t> bytes;
  ImageSize at_least;
  CmykSamples cmyk = CmykSamples::as_stored;
  JpegTransform transform = JpegTransform::as_file_says;
  bool header_only = false;
  jpeg_decompress_struct info;
  ErrorState errors;
  ReadGuard progress;
  JpegInfo header;
  Image* image = nullptr;
  std::vector<uint8_t>* cmyk_rows = nullptr;
};

bool is_cmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// Overrides libjpeg's guess of the colour model (JFIF segment, component ids) where the caller
// knows better. An Adobe segment's flag is no guess and stays in force, as PDF readers keep it;
// one- and two-component images have no transform to choose.
void apply_transform(jpeg_decompress_struct& info, JpegTransform transform) {
  if (transform == JpegTransform::as_file_says || info.saw_Adobe_marker) return;
  const bool ycc = transform == JpegTransform::ycc;
  if (info.num_components == 3) info.jpeg_color_space = ycc ? JCS_YCbCr : JCS_RGB;
  if (info.num_components == 4) info.jpeg_color_space = ycc ? JCS_YCCK : JCS_CMYK;
}

// The smallest n/8 scale whose output covers the wanted size (8/8 when none does).
void choose_scale(jpeg_decompress_struct& info, ImageSize at_least) {
  info.scale_denom = 8;
  for (unsigned num = 1; num <= 8; ++num) {
    info.scale_num = num;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= at_least.width && info.output_height >= at_least.height) return;
  }
}

// Pixels plus, for multi-scan files, the coefficient buffers libjpeg keeps for the whole image.
uint64_t bytes_needed(const jpeg_decompress_struct& info, int out_channels) {
  uint64_t total = uint64_t{info.output_width} * info.output_height * out_channels;
  if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info))) {
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& component = info.comp_info[c];
      total += uint64_t{component.width_in_blocks} * component.height_in_blocks * sizeof(JBLOCK);
    }
  }
  return total;
}

// Printing inks are not the plain complements of red, green and blue: the sRGB colours of
// the sixteen corners of the ink cube (index bits: cyan 1, magenta 2, yellow 4, black 8), as
// PDF readers show them, and every other ink mixture interpolated between them. This is the
// model poppler renders DeviceCMYK with, to within one level.
constexpr float kInkCorners[16][3] = {
    {255, 255, 255}, {0, 172, 239}, {236, 0, 139}, {46, 49, 145}, {255, 241, 0}, {0, 166, 79},
    {236, 27, 36},   {54, 54, 56},  {35, 31, 32},  {0, 14, 36},   {36, 0, 0},    {0, 0, 1},
    {27, 26, 0},     {0, 18, 0},    {33, 0, 0},    {0, 0, 0},
};

// Interpolates along each ink in turn: 8 pairs over cyan, 4 over magenta, 2 over yellow, 1 over
// black.
void ink_to_rgb(const float ink[4], uint8_t* rgb) {
  for (int channel = 0; channel < 3; ++channel) {
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = kInkCorners[i][channel];
    int count = 16;
    for (int axis = 0; axis < 4; ++axis) {
      count /= 2;
      for (int i = 0; i < count; ++i) {
        values[i] = values[2 * i] + (values[2 * i + 1] - values[2 * i]) * ink[axis];
      }
    }
    rgb[channel] = static_cast<uint8_t>(std::clamp(values[0] + 0.5f, 0.0f, 255.0f));
  }
}

// Plain samples are ink (255 is full ink); inverted ones are paper (255 is no ink).
void cmyk_rows_to_rgb(const uint8_t* cmyk, uint8_t* rgb, size_t pixels, bool inverted) {
  for (size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    float ink[4];
    for (int c = 0; c < 4; ++c) ink[c] = (inverted ? 255 - cmyk[c] : cmyk[c]) / 255.0f;
    ink_to_rgb(ink, rgb);
  }
}

// An arithmetic-coded picture's rows come in batches: the first takes at least 1 MiB, then each
// growth doubles what the buffer holds, and once that would pass half the picture it takes the
// whole picture. The picture is never allocated or zeroed ahead of its rows, so a decode that fails
// early costs what it decoded, and the last growth copies at most half the picture.
size_t next_capacity(size_t capacity, size_t needed, size_t whole) {
  constexpr size_t kFirstCapacity = 1 << 20;
  const size_t doubled = std::max({needed, 2 * capacity, kFirstCapacity});
  return doubled > whole / 2 ? whole : doubled;
}

// Makes room for the pixels up to row `end`; false when memory runs out.
bool make_room(std::vector<uint8_t>& pixels, size_t end, size_t whole) {
  if (end <= pixels.size()) return true;
  try {
    if (end > pixels.capacity()) pixels.reserve(next_capacity(pixels.capacity(), end, whole));
    pixels.resize(end);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// False when memory runs out.
bool read_rows(DecodeJob& job) {
  jpeg_decompress_struct& info = job.info;
  Image& image = *job.image;
  const size_t width = info.output_width;
  const size_t stride = width * channels(image.format);
  const size_t whole = stride * info.output_height;
  const bool cmyk = info.out_color_space == JCS_CMYK;
  const bool inverted = job.cmyk == CmykSamples::inverted_when_adobe && info.saw_Adobe_marker;
  JSAMPROW rows[kRowsPerBatch];
  // A Huffman-coded picture got this far only with data enough for every block
  // (refuse_data_too_short), so it takes its pixels at once; an arithmetic-coded one, whose data
  // says nothing of its size, grows with its rows.
  if (!info.arith_code && !make_room(image.pixels, whole, whole)) return false;
  while (info.output_scanline < info.output_height) {
    const JDIMENSION first = info.output_scanline;
    const int wanted = static_cast<int>(
        std::min<JDIMENSION>(kRowsPerBatch, info.output_height - info.output_scanline));
    if (!make_room(image.pixels, (first + wanted) * stride, whole)) return false;
    for (int r = 0; r < wanted; ++r) {
      rows[r] = cmyk ? job.cmyk_rows->data() + size_t(r) * width * 4
                     : image.pixels.data() + (first + r) * stride;
    }
    const JDIMENSION got = jpeg_read_scanlines(&info, rows, wanted);
    if (cmyk) {
      for (JDIMENSION r = 0; r < got; ++r) {
        cmyk_rows_to_rgb(rows[r], image.pixels.data() + (first + r) * stride, width, inverted);
      }
    }
  }
  return true;
}

// Describes the output and allocates what a CMYK batch needs; the pixels come with their rows
// (read_rows). False when memory runs out.
bool prepare_output(DecodeJob& job) {
  jpeg_decompress_struct& info = job.info;
  Image& image = *job.image;
  try {
    image.width = info.output_width;
    image.height = info.output_height;
    image.format = info.out_color_space == JCS_GRAYSCALE ? PixelFormat::gray8 : PixelFormat::rgb8;
    if (info.out_color_space == JCS_CMYK) {
      job.cmyk_rows->resize(size_t{image.width} * 4 * kRowsPerBatch);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Outcome run_decode(DecodeJob& job) {
  jpeg_decompress_struct& info = job.info;
  info.err = install_errors(job.errors);
  if (setjmp(job.errors.jump)) {
    jpeg_destroy_decompress(&info);
    return Outcome::failed;
  }
  start_reading(info, job.progress, job.bytes);
  job.header = {{info.image_width, info.image_height}, info.num_components};
  if (job.header_only) {
    jpeg_destroy_decompress(&info);
    return Outcome::ok;
  }
  apply_transform(info, job.transform);
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = grey ? JCS_GRAYSCALE : is_cmyk(info.jpeg_color_space) ? JCS_CMYK : JCS_RGB;
  choose_scale(info, job.at_least);
  if (bytes_needed(info, grey ? 1 : 3) > kDecodeLimitBytes) {
    jpeg_destroy_decompress(&info);
    return Outcome::memory_limit;
  }
  refuse_data_too_short(info, job.bytes);
  if (!prepare_output(job)) {
    jpeg_destroy_decompress(&info);
    return Outcome::memory_limit;
  }
  jpeg_start_decompress(&info);
  if (!read_rows(job)) {
    jpeg_destroy_decompress(&info);
    return Outcome::memory_limit;
  }
  job.errors.rows_complete = true;
  // Nothing after the last row matters, so the trailer is not read.
  jpeg_destroy_decompress(&info);
  return job.errors.data_lost ? Outcome::failed : Outcome::ok;
}

std::string decode_failure(const DecodeJob& job) {
  return fmt::format("Format error decoding JPEG: {}",
                     job.errors.data_lost ? job.errors.lost_message : job.errors.message);
}

// ---- encoding ----

struct EncodeJob {
  const Image* image = nullptr;
  int quality = 0;
  ChromaSampling chroma = ChromaSampling::half_both;
  jpeg_compress_struct info;
  ErrorState errors;
  VectorDestination destination;
  std::vector<uint8_t>* out = nullptr;
  std::vector<uint8_t>* grey_rows = nullptr;  // alpha stripped from gray_alpha8 rows
};

void describe_input(jpeg_compress_struct& info, PixelFormat format) {
  switch (format) {
    case PixelFormat::gray8:
    case PixelFormat::gray_alpha8:
      info.input_components = 1;
      info.in_color_space = JCS_GRAYSCALE;
      break;
    case PixelFormat::rgb8:
      info.input_components = 3;
      info.in_color_space = JCS_RGB;
      break;
    case PixelFormat::rgba8:
      info.input_components = 4;
      info.in_color_space = JCS_EXT_RGBA;  // the alpha byte is skipped by the converter
      break;
  }
}

void set_chroma_sampling(jpeg_compress_struct& info, ChromaSampling chroma) {
  if (info.num_components != 3) return;
  info.comp_info[0].h_samp_factor = chroma == ChromaSampling::full ? 1 : 2;
  info.comp_info[0].v_samp_factor = chroma == ChromaSampling::half_both ? 2 : 1;
  for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
}

void write_rows(EncodeJob& job) {
  jpeg_compress_struct& info = job.info;
  const Image& image = *job.image;
  const size_t stride = size_t{image.width} * channels(image.format);
  const bool strip_alpha = image.format == PixelFormat::gray_alpha8;
  JSAMPROW rows[kRowsPerBatch];
  while (info.next_scanline < info.image_height) {
    const JDIMENSION first = info.next_scanline;
    const int count =
        static_cast<int>(std::min<JDIMENSION>(kRowsPerBatch, info.image_height - first));
    for (int r = 0; r < count; ++r) {
      auto* source = const_cast<uint8_t*>(image.pixels.data() + (first + r) * stride);
      if (!strip_alpha) {
        rows[r] = source;
        continue;
      }
      rows[r] = job.grey_rows->data() + size_t(r) * image.width;
      for (size_t x = 0; x < image.width; ++x) rows[r][x] = source[2 * x];
    }
    jpeg_write_scanlines(&info, rows, count);
  }
}

bool run_encode(EncodeJob& job) {
  jpeg_compress_struct& info = job.info;
  info.err = install_errors(job.errors);
  if (setjmp(job.errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  use_vector_destination(info, job.destination, *job.out);
  info.image_width = job.image->width;
  info.image_height = job.image->height;
  describe_input(info, job.image->format);
  jpeg_set_defaults(&info);  // JFIF, YCbCr for colour input
  jpeg_set_quality(&info, job.quality, TRUE);
  info.optimize_coding = TRUE;
  set_chroma_sampling(info, job.chroma);
  jpeg_start_compress(&info, TRUE);
  write_rows(job);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

jpeg_error_mgr* install_errors(ErrorState& state) {
  jpeg_std_error(&state.manager);
  state.manager.error_exit = jump_on_error;
  state.manager.emit_message = note_message;
  state.manager.output_message = print_nothing;
  return &state.manager;
}

int scan_limit(uint64_t blocks) {
  // A scan costs about 70 ns per block on an idle machine of this kind. 8000 x 8000 pixels in
  // 4:2:0 are 1.5 million blocks, so such a picture may have 32 scans: a few seconds.
  constexpr uint64_t kBlockScans = 48'000'000;
  constexpr uint64_t kFewest = 32;
  constexpr uint64_t kMost = 500;
  return static_cast<int>(std::clamp(kBlockScans / std::max<uint64_t>(blocks, 1), kFewest, kMost));
}

void start_reading(jpeg_decompress_struct& info, ReadGuard& guard, std::span<const uint8_t> bytes) {
  jpeg_create_decompress(&info);
  guard.manager.progress_monitor = stop_decoding_if_lost_or_endless;
  guard.most_scans = scan_limit(0);
  info.progress = &guard.manager;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  guard.most_scans = scan_limit(block_count(info));
}

void refuse_data_too_short(jpeg_decompress_struct& info, std::span<const uint8_t> bytes) {
  // Every block of every component is coded in some scan, and its DC coefficient with a Huffman
  // code of at least one bit: in a sequential scan and in the first DC scan of a progressive
  // file alike. Interleaved scans code more blocks than these (the edges padded to whole MCUs),
  // and headers, markers and the other coefficients take bits on top, so no Huffman-coded file
  // is shorter than one bit a block. The arithmetic coder can code a block in a small fraction
  // of a bit: it has no such bound.
  if (info.arith_code || uint64_t{bytes.size()} * 8 >= block_count(info)) return;
  ERREXIT(&info, JWRN_HIT_MARKER);
}

void use_vector_destination(jpeg_compress_struct& info, VectorDestination& destination,
                            std::vector<uint8_t>& out) {
  destination.out = &out;
  destination.manager.init_destination = start_destination;
  destination.manager.empty_output_buffer = extend_destination;
  destination.manager.term_destination = finish_destination;
  info.dest = &destination.manager;
}

Result<JpegInfo> jpeg_header(std::span<const uint8_t> bytes) {
  DecodeJob job{};
  job.bytes = bytes;
  job.header_only = true;
  if (run_decode(job) != Outcome::ok) return fail(decode_failure(job));
  return job.header;
}

Result<Image> decode_jpeg(std::span<const uint8_t> bytes, ImageSize at_least, CmykSamples cmyk,
                          JpegTransform transform) {
  Image image;
  std::vector<uint8_t> cmyk_rows;
  DecodeJob job{};
  job.bytes = bytes;
  job.at_least = at_least;
  job.cmyk = cmyk;
  job.transform = transform;
  job.image = &image;
  job.cmyk_rows = &cmyk_rows;
  switch (run_decode(job)) {
    case Outcome::ok:
      return image;
    case Outcome::memory_limit:
      return fail("Memory limit exceeded");
    case Outcome::failed:
      break;
  }
  return fail(decode_failure(job));
}

Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality, ChromaSampling chroma) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> grey_rows;
  try {
    // A first guess at the size keeps the buffer from growing several times (the destination
    // starts at 64 KiB whatever the guess).
    out.reserve(image.pixels.size() / 8);
    if (image.format == PixelFormat::gray_alpha8) {
      grey_rows.resize(size_t{image.width} * kRowsPerBatch);
    }
  } catch (const std::bad_alloc&) {
    return fail("JPEG encoding failed: Insufficient memory");
  }
  EncodeJob job{};
  job.image = &image;
  job.quality = quality;
  job.chroma = chroma;
  job.out = &out;
  job.grey_rows = &grey_rows;
  if (!run_encode(job)) return fail(fmt::format("JPEG encoding failed: {}", job.errors.message));
  return out;
}

}  // namespace tarnwick::engine::detail
