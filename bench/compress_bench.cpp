// tarnwick-bench: the engine driven from the compression benchmarks.
//   compress <in.pdf> <out.pdf> <dpi> <quality> <grey 0|1> <black-white 0|1> [threads]
//       one recompression run with custom settings, its images on `threads` threads (the run's
//       own included; 0 or absent: as many as the process may use); prints the statistics
//   largest-image <in.pdf>
//       bytes of the largest image of the file once decoded (width x height x components)
//   make-scan <photo.jpg> <out.jpg> [dpi] [variant]
//       a grey A4 page at 300 (or `dpi`) dpi cut from a photograph, as a scanner would store it;
//       variants cut different parts
//   make-photo <photo.jpg> <out.jpg> <variant>
//       a 12-megapixel camera photograph (4000 x 3000, quality 92) cut from a photograph;
//       variants differ in the part cut and its orientation
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>

#include "base/allocator.h"
#include "base/files.h"
#include "base/helper_pool.h"
#include "detail/recompression_run.h"
#include "engine/image_codec.h"
#include "engine/pdf_compress.h"

namespace tarnwick {
namespace {

int compress(int argc, char** argv) {
  const pdf_compress::AdvancedCompressionSettings settings{
      static_cast<uint32_t>(std::atoi(argv[4])), static_cast<uint8_t>(std::atoi(argv[5])),
      std::atoi(argv[6]) != 0, std::atoi(argv[7]) != 0};
  engine::detail::ImageWork work;
  if (argc > 8) work.threads = std::strtoul(argv[8], nullptr, 10);
  auto stats =
      engine::detail::run_recompression(argv[2], argv[3], settings, {}, std::nullopt, false, work);
  if (!stats) {
    std::fprintf(stderr, "%s\n", stats.error().text().c_str());
    return 1;
  }
  std::printf("%s\n",
              fmt::format("images {}/{} downsampled {} grey {} bw {} original {}",
                          stats->images_processed, stats->images_seen, stats->images_downsampled,
                          stats->images_grayscale, stats->images_black_white, stats->used_original)
                  .c_str());
  return 0;
}

int components(QPDFObjectHandle color_space) {
  if (color_space.isNameAndEquals("/DeviceGray")) return 1;
  if (color_space.isNameAndEquals("/DeviceCMYK")) return 4;
  return 3;
}

int largest_image(const char* path) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(path);
  unsigned long long largest = 0;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle dict = object.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) continue;
    if (!dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger()) continue;
    const unsigned long long bytes = static_cast<unsigned long long>(
        dict.getKey("/Width").getIntValue() * dict.getKey("/Height").getIntValue() *
        components(dict.getKey("/ColorSpace")));
    largest = std::max(largest, bytes);
  }
  std::printf("%llu\n", largest);
  return 0;
}

// A part of `image` (made to cover `size` first, larger for some variants): variant 0 is the
// middle, the others start elsewhere across the spare width and height, odd ones mirrored.
image_codec::Image cut(image_codec::Image image, image_codec::ImageSize size, int variant) {
  const double scale =
      std::max(double(size.width) / image.width, double(size.height) / image.height) *
      (1 + 0.15 * (variant % 4));
  const image_codec::ImageSize covered{static_cast<uint32_t>(image.width * scale + 0.5),
                                       static_cast<uint32_t>(image.height * scale + 0.5)};
  const image_codec::Image large = image_codec::resize_triangle(image, covered);
  const size_t channels = image_codec::channels(large.format);
  image_codec::Image part{size.width, size.height, large.format, {}};
  part.pixels.resize(size_t{size.width} * size.height * channels);
  const uint32_t left = (large.width - size.width) * ((variant + 3) % 7) / 6;
  const uint32_t top = (large.height - size.height) * ((variant / 7 + 3) % 7) / 6;
  for (uint32_t y = 0; y < size.height; ++y) {
    const uint8_t* row = &large.pixels[(size_t{top + y} * large.width + left) * channels];
    uint8_t* to = &part.pixels[size_t{y} * size.width * channels];
    for (uint32_t x = 0; x < size.width; ++x) {
      const uint32_t from = variant % 2 ? size.width - 1 - x : x;
      std::copy(row + from * channels, row + (from + 1) * channels, to + x * channels);
    }
  }
  return part;
}

int write_jpeg(const image_codec::Image& image, int quality, const char* out) {
  auto jpeg = image_codec::encode_jpeg(image, static_cast<uint8_t>(quality));
  if (!jpeg) {
    std::fprintf(stderr, "%s\n", jpeg.error().text().c_str());
    return 1;
  }
  auto written = base::write_file(
      out, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
  return written ? 0 : 1;
}

int make_scan(const char* photo, const char* out, uint32_t dpi, int variant) {
  auto image = image_codec::decode_file(photo);
  if (!image) {
    std::fprintf(stderr, "%s\n", image.error().text().c_str());
    return 1;
  }
  const image_codec::ImageSize page{static_cast<uint32_t>(std::lround(dpi * 210 / 25.4)),
                                    static_cast<uint32_t>(std::lround(dpi * 297 / 25.4))};
  return write_jpeg(cut(image_codec::to_gray8(std::move(*image)), page, variant), 85, out);
}

int make_photo(const char* photo, const char* out, int variant) {
  auto image = image_codec::decode_file(photo);
  if (!image) {
    std::fprintf(stderr, "%s\n", image.error().text().c_str());
    return 1;
  }
  return write_jpeg(cut(image_codec::to_rgb8(std::move(*image)), {4000, 3000}, variant), 92, out);
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "compress" && (argc == 8 || argc == 9)) return compress(argc, argv);
  if (command == "largest-image" && argc == 3) return largest_image(argv[2]);
  if (command == "make-scan" && argc >= 4 && argc <= 6) {
    return make_scan(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 300,
                     argc > 5 ? std::atoi(argv[5]) : 0);
  }
  if (command == "make-photo" && argc == 5) return make_photo(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr,
               "usage: tarnwick-bench compress IN OUT DPI QUALITY GREY BW [THREADS] | "
               "largest-image IN | make-scan PHOTO OUT [DPI] [VARIANT] | "
               "make-photo PHOTO OUT VARIANT\n");
  return 2;
}
