// Helper of bench/suites/images.sh: calls the engine directly where tarnwick-cli has no
// subcommand, and measures the JPEG encoder's chroma-sampling choice.
//
//   image_tools_bench previews <pdf> <limit>   time page_previews, print seconds
//   image_tools_bench chroma <jpeg...>         size and SSIM per quality and chroma sampling
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/helper_pool.h"
#include "detail/codec_adapters.h"
#include "engine/image_codec.h"
#include "engine/pdf_tools.h"

namespace tarnwick {
namespace {

using engine::detail::ChromaSampling;
using image_codec::Image;

// Times only the page_previews call, then prints the seconds, the number of previews returned and
// how many of them carry an image data URL; a failed call prints its error text and gives status
// 1.
int previews(const char* pdf, size_t limit) {
  const auto start = std::chrono::steady_clock::now();
  auto previews = pdf_tools::page_previews(pdf, std::nullopt, limit);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!previews) {
    std::fprintf(stderr, "%s\n", previews.error().text().c_str());
    return 1;
  }
  size_t pictures = 0;
  // has_value() adds 1 for each preview that has a picture and 0 for one that does not.
  for (const auto& preview : *previews) pictures += preview.image_data_url.has_value();
  std::printf("%.3f %zu %zu\n", took.count(), previews->size(), pictures);
  return 0;
}

// Mean SSIM over 8 x 8 windows of each RGB channel (the usual constants for 8-bit samples).
double ssim(const Image& a, const Image& b) {
  constexpr double c1 = 6.5025, c2 = 58.5225;
  double total = 0;
  size_t windows = 0;
  // Only whole 8 x 8 windows are used, so a width of 20 gives windows at x0 = 0 and 8, and the
  // last 4 columns are never compared; b is read with a's width and height.
  for (uint32_t y0 = 0; y0 + 8 <= a.height; y0 += 8) {
    for (uint32_t x0 = 0; x0 + 8 <= a.width; x0 += 8) {
      for (int c = 0; c < 3; ++c) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (uint32_t y = y0; y < y0 + 8; ++y) {
          for (uint32_t x = x0; x < x0 + 8; ++x) {
            // Pixels are interleaved RGB, three bytes each, so channel c of pixel (x, y) sits at
            // (y * width + x) * 3 + c.
            const size_t i = (size_t{y} * a.width + x) * 3 + c;
            const double va = a.pixels[i], vb = b.pixels[i];
            sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
          }
        }
        const double n = 64, ma = sa / n, mb = sb / n;
        // Variance and covariance come from the running sums as E[v²] - mean², which needs only
        // one pass over the window.
        const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
        total +=
            ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
        ++windows;
      }
    }
  }
  // An image smaller than 8 x 8 in either direction has no windows and counts as identical.
  return windows ? total / windows : 1.0;
}

int chroma(const std::vector<std::string>& files) {
  const int qualities[] = {58, 76, 88, 92};
  const std::pair<ChromaSampling, const char*> samplings[] = {
      {ChromaSampling::half_both, "4:2:0"},
      {ChromaSampling::half_horizontal, "4:2:2"},
      {ChromaSampling::full, "4:4:4"}};
  struct Sum {
    double bytes = 0, ssim = 0, seconds = 0;
  };
  // Indexed [quality][sampling] in the order of the two arrays above, and summed across every
  // file.
  Sum sums[4][3];
  for (const std::string& file : files) {
    auto image = image_codec::decode_file(file);
    if (!image) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), image.error().text().c_str());
      return 1;
    }
    *image = image_codec::to_rgb8(std::move(*image));
    for (int q = 0; q < 4; ++q) {
      for (int s = 0; s < 3; ++s) {
        const auto start = std::chrono::steady_clock::now();
        // The clock stops before the decode below, so the seconds cover encoding alone.
        auto jpeg = engine::detail::encode_jpeg(*image, qualities[q], samplings[s].first);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The encoded bytes are decoded again so the loss is measured against the RGB source.
        auto back = image_codec::decode(*jpeg);
        sums[q][s].bytes += jpeg->size();
        sums[q][s].ssim += ssim(*image, *back);
        sums[q][s].seconds += took.count();
      }
    }
  }
  std::printf("%-8s %-6s %12s %8s %9s\n", "quality", "chroma", "bytes", "SSIM", "encode s");
  for (int q = 0; q < 4; ++q) {
    for (int s = 0; s < 3; ++s) {
      // Bytes and seconds are totals over all files, while SSIM is divided by the file count to
      // give a per-file mean.
      std::printf("%-8d %-6s %12.0f %8.4f %9.3f\n", qualities[q], samplings[s].second,
                  sums[q][s].bytes, sums[q][s].ssim / files.size(), sums[q][s].seconds);
    }
  }
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "previews" && argc == 4) return previews(argv[2], std::stoul(argv[3]));
  if (mode == "chroma" && argc > 2) return chroma(std::vector<std::string>(argv + 2, argv + argc));
  std::fprintf(stderr, "usage: image_tools_bench previews <pdf> <limit> | chroma <jpeg...>\n");
  // Status 2 marks a usage error, kept apart from status 1 for a failed run.
  return 2;
}
