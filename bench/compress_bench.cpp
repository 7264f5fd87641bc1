// tarnwick-bench: the engine driven from the compression benchmark.
//   compress <in.pdf> <out.pdf> <dpi> <quality> <grey 0|1> <black-white 0|1>
//       one recompression run with custom settings; prints the statistics
//   largest-image <in.pdf>
//       bytes of the largest image of the file once decoded (width x height x components)
//   make-scan <photo.jpg> <out.jpg>
//       a grey A4 page at 300 dpi cut from a photograph, as a scanner would store it
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>

#include "base/allocator.h"
#include "base/files.h"
#include "engine/image_codec.h"
#include "engine/pdf_compress.h"

namespace {

int compress(char** argv) {
  const pdf_compress::AdvancedCompressionSettings settings{
      static_cast<uint32_t>(std::atoi(argv[4])), static_cast<uint8_t>(std::atoi(argv[5])),
      std::atoi(argv[6]) != 0, std::atoi(argv[7]) != 0};
  auto stats = pdf_compress::compress_pdf_images(argv[2], argv[3], settings);
  if (!stats) {
    std::fprintf(stderr, "%s\n", stats.error().c_str());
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

int make_scan(const char* photo, const char* out) {
  auto image = image_codec::decode_file(photo);
  if (!image) {
    std::fprintf(stderr, "%s\n", image.error().c_str());
    return 1;
  }
  constexpr uint32_t kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi
  // Cover the page, then cut the middle.
  const double scale = std::max(double(kWidth) / image->width, double(kHeight) / image->height);
  const image_codec::ImageSize covered{static_cast<uint32_t>(image->width * scale + 0.5),
                                       static_cast<uint32_t>(image->height * scale + 0.5)};
  image_codec::Image large =
      image_codec::resize_triangle(image_codec::to_gray8(std::move(*image)), covered);
  image_codec::Image page{kWidth, kHeight, image_codec::PixelFormat::gray8, {}};
  page.pixels.resize(size_t{kWidth} * kHeight);
  const uint32_t left = (large.width - kWidth) / 2, top = (large.height - kHeight) / 2;
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = &large.pixels[size_t{top + y} * large.width + left];
    std::copy(row, row + kWidth, &page.pixels[size_t{y} * kWidth]);
  }
  auto jpeg = image_codec::encode_jpeg(page, 85);
  if (!jpeg) {
    std::fprintf(stderr, "%s\n", jpeg.error().c_str());
    return 1;
  }
  auto written = base::write_file(
      out, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  base::keep_freed_memory_for_image_work(1);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "compress" && argc == 8) return compress(argv);
  if (command == "largest-image" && argc == 3) return largest_image(argv[2]);
  if (command == "make-scan" && argc == 4) return make_scan(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: tarnwick-bench compress IN OUT DPI QUALITY GREY BW | largest-image IN | "
               "make-scan PHOTO OUT\n");
  return 2;
}
