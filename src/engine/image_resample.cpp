// Resampling: fitting sizes, area-average thumbnails and the triangle filter.
//
// Both filters are separable. Each output row is built from its weighted source rows (the
// vertical pass) accumulated into a float buffer, which is then filtered horizontally into the
// output row. Memory follows the output, never the source: the buffer holds at most
// kColumnsPerPass source columns, and a pass over more columns, or over more than
// kRowsPerPass source rows, is split into parts whose horizontal results are added up. Weights
// are tabled per output sample when the table is small, and computed where they are used
// otherwise (a row of half a billion pixels would need gigabytes of them). Ordinary images take
// one part per row, so splitting changes nothing for them.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/image_codec.h"

namespace tarnwick::image_codec {
namespace {

// Source columns and rows that one part of a pass accumulates: an image row of up to this many
// pixels, and up to this many source rows per output row, take a single part.
constexpr uint32_t kColumnsPerPass = 1u << 16;
constexpr uint32_t kRowsPerPass = 1u << 12;

// The most weights tabled for one direction (4 MiB); beyond that they are computed on use.
constexpr size_t kMostTabledWeights = size_t{1} << 20;

enum class Kernel { area, triangle };

// The source samples that feed one output sample: [first, first + count), each weighing its
// raw weight times `norm`, the inverse of the span's raw weights' sum.
struct Span {
  uint32_t first = 0;
  uint32_t count = 0;
  double norm = 0;
  size_t offset = 0;  // of its weights in Axis::tabled, when they are tabled
  uint32_t end() const { return first + count; }
};

// One direction of a resampling: which source samples feed each output sample and how much.
//
// Area: each output sample is the average of the source interval it covers,
// [i, i + 1) * src / dst; the ends are exact for whole-number ratios, so a scale of 1 copies and
// a whole-number enlargement repeats samples. Triangle: the kernel 1 - |x| on sample centres,
// widened by the ratio when shrinking so that every source sample contributes (a proper
// low-pass filter rather than point sampling).
struct Axis {
  Kernel kernel = Kernel::area;
  uint32_t src = 0;
  uint32_t dst = 0;
  double scale = 1;    // source samples per output sample
  double support = 1;  // the triangle's half-width in source samples
  std::vector<Span> spans;
  std::vector<float> tabled;  // the weights of every span in turn, or none

  double area_start(uint32_t i) const { return double(uint64_t{i} * src) / dst; }
  double centre(uint32_t i) const { return (i + 0.5) * scale; }
};

// The span of output sample i, found and summed in closed form: the source samples with a
// weight above zero, however many.
Span area_span(const Axis& axis, uint32_t i) {
  const double start = axis.area_start(i), end = axis.area_start(i + 1);
  const auto first = static_cast<uint32_t>(std::floor(start));
  const auto last = std::min(axis.src, static_cast<uint32_t>(std::ceil(end)));
  return {first, last - first, end > start ? 1 / (end - start) : 0};
}

// Samples j with |j + 0.5 - centre| < support. Taking d as that distance for the first of them,
// the weights are 1 - |d + k| / support for k = 0, 1, ...; the sum adds those left of the
// centre and those right of it as two arithmetic series.
Span triangle_span(const Axis& axis, uint32_t i) {
  const double centre = axis.centre(i), support = axis.support;
  const double low = std::floor(centre - support - 0.5) + 1;
  const double high = std::ceil(centre + support - 0.5);
  const auto first = static_cast<uint32_t>(std::max(0.0, low));
  const auto last = static_cast<uint32_t>(std::clamp(high, double(first), double(axis.src)));
  const double d = first + 0.5 - centre;
  const double n = last - first;
  // Samples left of the centre (d + k <= 0): k < left.
  const double left = std::clamp(std::floor(-d) + 1, 0.0, n);
  const double right = n - left;
  const auto series = [](double count, double from) {
    return count * from + count * (count - 1) / 2;
  };
  const double sum = n - (-series(left, d) + series(right, d + left)) / support;
  return {first, last - first, sum > 0 ? 1 / sum : 0};
}

// Writes the weights of source samples [from, to) for output sample i into `out`.
void compute_weights(const Axis& axis, uint32_t i, uint32_t from, uint32_t to, float* out) {
  const double norm = axis.spans[i].norm;
  if (axis.kernel == Kernel::area) {
    const double start = axis.area_start(i), end = axis.area_start(i + 1);
    const auto covered = [&](uint32_t j) {
      return static_cast<float>((std::min(end, j + 1.0) - std::max(start, double(j))) * norm);
    };
    // Only the interval's two end samples are partly covered; every sample between weighs
    // (j + 1 - j) * norm, exactly norm, so a span of millions costs a fill, not a formula each.
    const auto whole_first =
        static_cast<uint32_t>(std::clamp(std::ceil(start), double(from), double(to)));
    const auto whole_end =
        static_cast<uint32_t>(std::clamp(std::floor(end), double(whole_first), double(to)));
    for (uint32_t j = from; j < whole_first; ++j) *out++ = covered(j);
    out = std::fill_n(out, whole_end - whole_first, static_cast<float>(norm));
    for (uint32_t j = whole_end; j < to; ++j) *out++ = covered(j);
    return;
  }
  const double d = from + 0.5 - axis.centre(i);  // the distance of sample `from`
  for (uint32_t k = 0; k < to - from; ++k) {
    out[k] = static_cast<float>(std::max(0.0, 1.0 - std::abs(d + k) / axis.support) * norm);
  }
}

Axis make_axis(Kernel kernel, uint32_t src, uint32_t dst) {
  Axis axis;
  axis.kernel = kernel;
  axis.src = src;
  axis.dst = dst;
  axis.scale = double(src) / dst;
  axis.support = std::max(axis.scale, 1.0);
  axis.spans.reserve(dst);
  size_t weights = 0;
  for (uint32_t i = 0; i < dst; ++i) {
    axis.spans.push_back(kernel == Kernel::area ? area_span(axis, i) : triangle_span(axis, i));
    weights += axis.spans.back().count;
  }
  if (weights > kMostTabledWeights) return axis;
  axis.tabled.resize(weights);
  size_t offset = 0;
  for (uint32_t i = 0; i < dst; ++i) {
    Span& span = axis.spans[i];
    span.offset = offset;
    compute_weights(axis, i, span.first, span.end(), axis.tabled.data() + offset);
    offset += span.count;
  }
  return axis;
}

// Weights are looked up, or computed, this many at a time.
constexpr uint32_t kWeightBlock = 1024;

// The weights of source samples [from, to) for output sample i, at most kWeightBlock of them:
// in the table, or computed into `block`.
const float* weights_of(const Axis& axis, uint32_t i, uint32_t from, uint32_t to,
                        std::array<float, kWeightBlock>& block) {
  const Span& span = axis.spans[i];
  if (!axis.tabled.empty()) return axis.tabled.data() + span.offset + (from - span.first);
  compute_weights(axis, i, from, to, block.data());
  return block.data();
}

uint8_t to_sample(float value) {
  return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Source columns [first, end) of source rows [first_row, end_row), weighed for output row y,
// summed into `part` (one float per sample of those columns).
void accumulate_rows(const Image& image, const Axis& rows, uint32_t y, uint32_t first_row,
                     uint32_t end_row, uint32_t first, uint32_t end, std::vector<float>& part) {
  const int channel_count = channels(image.format);
  const size_t stride = size_t{image.width} * channel_count;
  const size_t samples = size_t{end - first} * channel_count;
  std::fill(part.begin(), part.begin() + samples, 0.0f);
  std::array<float, kWeightBlock> block;
  for (uint32_t j = first_row; j < end_row;) {
    const uint32_t stop = std::min(end_row - j, kWeightBlock) + j;
    const float* weights = weights_of(rows, y, j, stop, block);
    const uint8_t* source = image.pixels.data() + j * stride + size_t{first} * channel_count;
    if (samples <= 4) {
      // A part this narrow is a column or two of a tall image: one pass per sample down the
      // rows, rather than a loop over the few samples for each of millions of rows.
      for (size_t i = 0; i < samples; ++i) {
        float sum = part[i];
        for (uint32_t k = 0; k < stop - j; ++k) sum += weights[k] * source[k * stride + i];
        part[i] = sum;
      }
      j = stop;
      continue;
    }
    for (; j < stop; ++j, source += stride) {
      const float w = *weights++;
      float* out = part.data();
      for (size_t i = 0; i < samples; ++i) out[i] += w * source[i];
    }
  }
}

// The horizontal filter of a whole row of sums into an output row, with tabled weights.
template <int C>
void filter_row(const std::vector<float>& row, const Axis& columns, uint8_t* out) {
  for (const Span& span : columns.spans) {
    float sum[C] = {};
    const float* w = columns.tabled.data() + span.offset;
    const float* in = row.data() + size_t{span.first} * C;
    for (uint32_t k = 0; k < span.count; ++k, in += C) {
      for (int c = 0; c < C; ++c) sum[c] += w[k] * in[c];
    }
    for (int c = 0; c < C; ++c) *out++ = to_sample(sum[c]);
  }
}

// Adds the horizontal filter of `part`, which holds source columns [first, end), to the output
// samples those columns feed. `next` is the first output sample whose span ends after `first`;
// it moves on past the samples this part completes.
template <int C>
void add_part(const std::vector<float>& part, const Axis& columns, uint32_t first, uint32_t end,
              uint32_t& next, float* sums) {
  std::array<float, kWeightBlock> block;
  for (uint32_t i = next; i < columns.dst && columns.spans[i].first < end; ++i) {
    const Span& span = columns.spans[i];
    float sum[C] = {};
    const float* in = part.data() + size_t{std::max(span.first, first) - first} * C;
    for (uint32_t j = std::max(span.first, first); j < std::min(span.end(), end);) {
      const uint32_t stop = std::min(std::min(span.end(), end) - j, kWeightBlock) + j;
      const float* weights = weights_of(columns, i, j, stop, block);
      for (; j < stop; ++j, in += C) {
        const float w = *weights++;
        for (int c = 0; c < C; ++c) sum[c] += w * in[c];
      }
    }
    for (int c = 0; c < C; ++c) sums[size_t{i} * C + c] += sum[c];
  }
  while (next < columns.dst && columns.spans[next].end() <= end) ++next;
}

void filter_row(int channel_count, const std::vector<float>& row, const Axis& columns,
                uint8_t* out) {
  switch (channel_count) {
    case 1:
      return filter_row<1>(row, columns, out);
    case 2:
      return filter_row<2>(row, columns, out);
    case 3:
      return filter_row<3>(row, columns, out);
    default:
      return filter_row<4>(row, columns, out);
  }
}

void add_part(int channel_count, const std::vector<float>& part, const Axis& columns,
              uint32_t first, uint32_t end, uint32_t& next, float* sums) {
  switch (channel_count) {
    case 1:
      return add_part<1>(part, columns, first, end, next, sums);
    case 2:
      return add_part<2>(part, columns, first, end, next, sums);
    case 3:
      return add_part<3>(part, columns, first, end, next, sums);
    default:
      return add_part<4>(part, columns, first, end, next, sums);
  }
}

// One output row. An ordinary image takes its source rows whole into one float row and filters
// that; a larger one takes parts of at most kColumnsPerPass columns and kRowsPerPass rows, whose
// filtered results add up in `sums`.
void resample_row(const Image& image, const Axis& columns, const Axis& rows, uint32_t y,
                  std::vector<float>& part, std::vector<float>& sums, uint8_t* out) {
  const int channel_count = channels(image.format);
  const Span& taps = rows.spans[y];
  if (image.width <= kColumnsPerPass && taps.count <= kRowsPerPass && !columns.tabled.empty()) {
    accumulate_rows(image, rows, y, taps.first, taps.end(), 0, image.width, part);
    return filter_row(channel_count, part, columns, out);
  }
  std::fill(sums.begin(), sums.end(), 0.0f);
  uint32_t next = 0;
  for (uint32_t first = 0; first < image.width; first += kColumnsPerPass) {
    const uint32_t end = std::min(image.width - first, kColumnsPerPass) + first;
    const uint32_t resume = next;
    for (uint32_t row = taps.first; row < taps.end(); row += kRowsPerPass) {
      const uint32_t end_row = std::min(taps.end() - row, kRowsPerPass) + row;
      accumulate_rows(image, rows, y, row, end_row, first, end, part);
      next = resume;
      add_part(channel_count, part, columns, first, end, next, sums.data());
    }
  }
  for (float sum : sums) *out++ = to_sample(sum);
}

Image resample(const Image& image, ImageSize size, Kernel kernel) {
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.format = image.format;
  const int channel_count = channels(image.format);
  out.pixels.resize(size_t{size.width} * size.height * channel_count);
  if (image.width == 0 || image.height == 0 || size.width == 0 || size.height == 0) return out;
  const Axis columns = make_axis(kernel, image.width, size.width);
  const Axis rows = make_axis(kernel, image.height, size.height);
  std::vector<float> part(size_t{std::min(image.width, kColumnsPerPass)} * channel_count);
  const size_t out_stride = size_t{size.width} * channel_count;
  std::vector<float> sums(out_stride);
  for (uint32_t y = 0; y < size.height; ++y) {
    resample_row(image, columns, rows, y, part, sums, out.pixels.data() + y * out_stride);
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
  return resample(image, fit_size({image.width, image.height}, box), Kernel::area);
}

Image resize_area(const Image& image, ImageSize size) {
  return resample(image, size, Kernel::area);
}

Image resize_triangle(const Image& image, ImageSize size) {
  return resample(image, size, Kernel::triangle);
}

}  // namespace tarnwick::image_codec
