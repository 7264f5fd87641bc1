// Resampling: fitting sizes, area-average thumbnails and the triangle filter.
//
// Both filters are separable with weights computed once per output column and row. Each output
// row is built by accumulating its weighted source rows into one float row (the vertical pass),
// which is then filtered horizontally, so no full-size intermediate image is ever allocated.
#include <algorithm>
#include <cmath>

#include "engine/image_codec.h"

namespace tarnwick::image_codec {
namespace {

// The source samples that feed one output sample, with their normalised weights.
struct Taps {
  uint32_t first = 0;
  uint32_t offset = 0;  // into Weights::values
  uint32_t count = 0;
};

struct Weights {
  std::vector<Taps> taps;  // one per output index
  std::vector<float> values;
};

void add_taps(Weights& weights, uint32_t first, const std::vector<double>& raw) {
  double sum = 0;
  for (double w : raw) sum += w;
  // Drop zero weights at both ends so that the loops touch only contributing samples.
  size_t begin = 0, end = raw.size();
  while (begin < end && raw[begin] <= 0) ++begin;
  while (end > begin && raw[end - 1] <= 0) --end;
  Taps taps{first + static_cast<uint32_t>(begin), static_cast<uint32_t>(weights.values.size()),
            static_cast<uint32_t>(end - begin)};
  for (size_t i = begin; i < end; ++i) {
    weights.values.push_back(static_cast<float>(sum > 0 ? raw[i] / sum : 0));
  }
  weights.taps.push_back(taps);
}

// Each output sample is the average of the source interval it covers: [i, i + 1) * src / dst.
// The interval ends are exact for whole-number ratios, so a scale of 1 copies and a
// whole-number enlargement repeats pixels.
Weights area_weights(uint32_t src, uint32_t dst) {
  Weights weights;
  weights.taps.reserve(dst);
  std::vector<double> raw;
  for (uint32_t i = 0; i < dst; ++i) {
    const double start = double(uint64_t{i} * src) / dst;
    const double end = double(uint64_t{i + 1} * src) / dst;
    const auto first = static_cast<uint32_t>(std::floor(start));
    const auto last = std::min(src, static_cast<uint32_t>(std::ceil(end)));
    raw.clear();
    for (uint32_t j = first; j < last; ++j) {
      raw.push_back(std::min(end, j + 1.0) - std::max(start, double(j)));
    }
    add_taps(weights, first, raw);
  }
  return weights;
}

// The triangle kernel 1 - |x| on pixel centres, widened by the ratio when shrinking so that
// every source pixel contributes (a proper low-pass filter rather than point sampling).
Weights triangle_weights(uint32_t src, uint32_t dst) {
  Weights weights;
  weights.taps.reserve(dst);
  const double scale = double(src) / dst;
  const double support = std::max(scale, 1.0);
  std::vector<double> raw;
  for (uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto first = static_cast<uint32_t>(std::max(0.0, std::floor(centre - support)));
    const auto last = static_cast<uint32_t>(std::min<double>(src, std::ceil(centre + support)));
    raw.clear();
    for (uint32_t j = first; j < last; ++j) {
      raw.push_back(std::max(0.0, 1.0 - std::abs((j + 0.5 - centre) / support)));
    }
    add_taps(weights, first, raw);
  }
  return weights;
}

uint8_t to_sample(float value) {
  return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

void accumulate_rows(const Image& image, const Taps& taps, const float* weights,
                     std::vector<float>& row) {
  const size_t stride = size_t{image.width} * channels(image.format);
  std::fill(row.begin(), row.end(), 0.0f);
  for (uint32_t k = 0; k < taps.count; ++k) {
    const uint8_t* source = image.pixels.data() + (taps.first + k) * stride;
    const float w = weights[k];
    float* out = row.data();
    for (size_t i = 0; i < stride; ++i) out[i] += w * source[i];
  }
}

template <int C>
void filter_row(const std::vector<float>& row, const Weights& weights, uint8_t* out) {
  for (const Taps& taps : weights.taps) {
    float sum[C] = {};
    const float* w = weights.values.data() + taps.offset;
    const float* in = row.data() + size_t{taps.first} * C;
    for (uint32_t k = 0; k < taps.count; ++k, in += C) {
      for (int c = 0; c < C; ++c) sum[c] += w[k] * in[c];
    }
    for (int c = 0; c < C; ++c) *out++ = to_sample(sum[c]);
  }
}

void filter_row(int channel_count, const std::vector<float>& row, const Weights& weights,
                uint8_t* out) {
  switch (channel_count) {
    case 1:
      return filter_row<1>(row, weights, out);
    case 2:
      return filter_row<2>(row, weights, out);
    case 3:
      return filter_row<3>(row, weights, out);
    default:
      return filter_row<4>(row, weights, out);
  }
}

Image resample(const Image& image, ImageSize size, Weights (*make_weights)(uint32_t, uint32_t)) {
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.format = image.format;
  const int channel_count = channels(image.format);
  out.pixels.resize(size_t{size.width} * size.height * channel_count);
  if (image.width == 0 || image.height == 0 || size.width == 0 || size.height == 0) return out;
  const Weights columns = make_weights(image.width, size.width);
  const Weights rows = make_weights(image.height, size.height);
  std::vector<float> row(size_t{image.width} * channel_count);
  const size_t out_stride = size_t{size.width} * channel_count;
  for (uint32_t y = 0; y < size.height; ++y) {
    const Taps& taps = rows.taps[y];
    accumulate_rows(image, taps, rows.values.data() + taps.offset, row);
    filter_row(channel_count, row, columns, out.pixels.data() + y * out_stride);
  }
  return out;
}

uint32_t scaled_side(uint32_t side, double scale) {
  const double scaled = std::round(side * scale);  // half away from zero
  return static_cast<uint32_t>(std::clamp(scaled, 1.0, 4294967295.0));
}

}  // namespace

ImageSize fit_size(ImageSize size, ImageSize box) {
  if (size.width == 0 || size.height == 0) return {0, 0};
  const double scale = std::min(double(box.width) / size.width, double(box.height) / size.height);
  return {scaled_side(size.width, scale), scaled_side(size.height, scale)};
}

Image thumbnail(const Image& image, ImageSize box) {
  return resample(image, fit_size({image.width, image.height}, box), area_weights);
}

Image resize_area(const Image& image, ImageSize size) {
  return resample(image, size, area_weights);
}

Image resize_triangle(const Image& image, ImageSize size) {
  return resample(image, size, triangle_weights);
}

}  // namespace tarnwick::image_codec
