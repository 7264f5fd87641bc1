// tarnwick-ssim: structural similarity of page renderings.
//   tarnwick-ssim A.pgm B.pgm [A2.pgm B2.pgm ...]
// Prints one SSIM per pair (8-bit grey PGM, P5). Each image is first averaged over 2 x 2
// blocks: pages are rendered at twice the compared resolution, because a half-pixel shift of
// the rendering alone costs about 0.1 of SSIM on identical content. The comparison is the usual
// one: an 11 x 11 Gaussian window (sigma 1.5), C1 = (0.01 L)^2, C2 = (0.03 L)^2, the mean over
// the positions where the window fits. Sizes that differ by a few pixels are cropped to the
// common part.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Grey {
  int width = 0;
  int height = 0;
  std::vector<float> pixels;
  float at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

bool read_token(const std::string& data, size_t& at, std::string& token) {
  token.clear();
  while (at < data.size()) {
    if (data[at] == '#') {
      while (at < data.size() && data[at] != '\n') ++at;
    } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
      ++at;
    } else {
      break;
    }
  }
  while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) {
    token += data[at++];
  }
  return !token.empty();
}

bool read_pgm(const char* path, Grey& grey) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::string data;
  char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) data.append(chunk, n);
  std::fclose(file);
  size_t at = 0;
  std::string magic, width, height, maxval;
  if (!read_token(data, at, magic) || magic != "P5" || !read_token(data, at, width) ||
      !read_token(data, at, height) || !read_token(data, at, maxval) || maxval != "255") {
    return false;
  }
  ++at;  // the single whitespace after the header
  grey.width = std::stoi(width);
  grey.height = std::stoi(height);
  const size_t count = size_t(grey.width) * grey.height;
  if (data.size() < at + count) return false;
  grey.pixels.resize(count);
  for (size_t i = 0; i < count; ++i) grey.pixels[i] = static_cast<unsigned char>(data[at + i]);
  return true;
}

Grey half(const Grey& grey, int width, int height) {
  Grey out{width / 2, height / 2, {}};
  out.pixels.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      out.pixels[size_t(y) * out.width + x] =
          (grey.at(2 * x, 2 * y) + grey.at(2 * x + 1, 2 * y) + grey.at(2 * x, 2 * y + 1) +
           grey.at(2 * x + 1, 2 * y + 1)) /
          4;
    }
  }
  return out;
}

// Separable Gaussian filter, keeping only the positions where the whole window fits.
std::vector<float> blur(const std::vector<float>& in, int width, int height, int& out_width,
                        int& out_height) {
  constexpr int kSize = 11;
  float kernel[kSize];
  float sum = 0;
  for (int i = 0; i < kSize; ++i) {
    kernel[i] = std::exp(-0.5f * float((i - 5) * (i - 5)) / (1.5f * 1.5f));
    sum += kernel[i];
  }
  for (float& k : kernel) k /= sum;
  out_width = width - kSize + 1;
  out_height = height - kSize + 1;
  std::vector<float> rows(size_t(out_width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      float v = 0;
      for (int k = 0; k < kSize; ++k) v += kernel[k] * in[size_t(y) * width + x + k];
      rows[size_t(y) * out_width + x] = v;
    }
  }
  std::vector<float> out(size_t(out_width) * out_height);
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      float v = 0;
      for (int k = 0; k < kSize; ++k) v += kernel[k] * rows[size_t(y + k) * out_width + x];
      out[size_t(y) * out_width + x] = v;
    }
  }
  return out;
}

double ssim(const Grey& a, const Grey& b) {
  const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
  const Grey x = half(a, width, height), y = half(b, width, height);
  const size_t n = x.pixels.size();
  std::vector<float> xx(n), yy(n), xy(n);
  for (size_t i = 0; i < n; ++i) {
    xx[i] = x.pixels[i] * x.pixels[i];
    yy[i] = y.pixels[i] * y.pixels[i];
    xy[i] = x.pixels[i] * y.pixels[i];
  }
  int w = 0, h = 0;
  const auto mx = blur(x.pixels, x.width, x.height, w, h);
  const auto my = blur(y.pixels, x.width, x.height, w, h);
  const auto sxx = blur(xx, x.width, x.height, w, h);
  const auto syy = blur(yy, x.width, x.height, w, h);
  const auto sxy = blur(xy, x.width, x.height, w, h);
  if (w <= 0 || h <= 0) return 1.0;
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  for (size_t i = 0; i < mx.size(); ++i) {
    const double ux = mx[i], uy = my[i];
    const double vx = sxx[i] - ux * ux, vy = syy[i] - uy * uy, cxy = sxy[i] - ux * uy;
    total += ((2 * ux * uy + c1) * (2 * cxy + c2)) / ((ux * ux + uy * uy + c1) * (vx + vy + c2));
  }
  return total / double(mx.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: tarnwick-ssim A.pgm B.pgm [A2.pgm B2.pgm ...]\n");
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    Grey a, b;
    if (!read_pgm(argv[i], a) || !read_pgm(argv[i + 1], b)) {
      std::fprintf(stderr, "cannot read %s or %s as 8-bit PGM\n", argv[i], argv[i + 1]);
      return 1;
    }
    std::printf("%.4f\n", ssim(a, b));
  }
  return 0;
}
