// JPEG to JPEG in the DCT domain: the source's coefficients are read, requantised to the new
// tables and written again. A pass through pixels would add the inverse and forward transforms,
// the colour conversions and chroma resampling, and the rounding of each.
//
// The pass that requantises the blocks also counts the symbols the writer will code, so the
// writer gets optimal Huffman tables without a counting pass of its own (libjpeg's costs
// several times the writing itself).
#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detail/codec_adapters.h"
#include "detail/huffman_table.h"
#include "detail/jpeg_support.h"

namespace tarnwick::engine::detail {
namespace {

// The quantised values the DCT of 8-bit samples can give at step 1 (the DC term is 8 times the
// mean of the level-shifted samples); keeping within them keeps every value encodable as
// baseline, whatever a damaged source holds.
constexpr int kLowestDc = -1024, kHighestDc = 1023, kHighestAc = 1023;
constexpr int kLargestDcCategory = 11, kLargestAcCategory = 10;

// Zigzag position -> natural (row-major) index, and back.
constexpr std::array<uint8_t, DCTSIZE2> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr std::array<uint8_t, DCTSIZE2> kZigzagOrder = [] {
  std::array<uint8_t, DCTSIZE2> zigzag{};
  for (int k = 0; k < DCTSIZE2; ++k) zigzag[kNaturalOrder[k]] = static_cast<uint8_t>(k);
  return zigzag;
}();

constexpr uint8_t kEndOfBlock = 0x00, kSixteenZeros = 0xF0;

// Bits of a natural-order mask, a byte at a time, moved to their zigzag positions.
constexpr int kMaskBytes = 8;
using ZigzagBits = std::array<std::array<uint64_t, 256>, kMaskBytes>;
constexpr ZigzagBits kZigzagBits = [] {
  ZigzagBits bits{};
  for (int byte = 0; byte < kMaskBytes; ++byte) {
    for (int value = 0; value < 256; ++value) {
      for (int bit = 0; bit < 8; ++bit) {
        if (value & (1 << bit)) bits[byte][value] |= uint64_t{1} << kZigzagOrder[byte * 8 + bit];
      }
    }
  }
  return bits;
}();

uint64_t zigzag_mask(uint64_t natural_mask) {
  uint64_t mask = 0;
  for (int byte = 0; byte < kMaskBytes; ++byte) {
    mask |= kZigzagBits[byte][(natural_mask >> (8 * byte)) & 0xFF];
  }
  return mask;
}

// Bit n set where the coefficient at natural index n is not zero.
uint64_t nonzero_coefficients(const JCOEF* block) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
    mask |= uint64_t(~_mm_movemask_epi8(zeros) & 0xFFFF) << (16 * i);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int n = 0; n < DCTSIZE2; ++n) mask |= uint64_t{block[n] != 0} << n;
  return mask;
#endif
}

// How the coefficients at one of a component's 64 positions change: their old and new steps,
// the new DC magnitudes worked out in advance for the old ones that occur in images, and for
// the AC terms a factor and an offset (see requantise_ac_terms).
constexpr int kPrecomputedDc = 2048;
struct Steps {
  std::array<int, DCTSIZE2> from{};
  std::array<int, DCTSIZE2> to{};
  std::array<int16_t, kPrecomputedDc> dc{};  // at most 1024
  alignas(16) std::array<float, DCTSIZE2> factor{};
  alignas(16) std::array<float, DCTSIZE2> offset{};
};

// round(magnitude x from / to), half away from zero.
int rescaled(int magnitude, int from, int to) { return (magnitude * from + to / 2) / to; }

Steps steps_between(const JQUANT_TBL& from, const JQUANT_TBL& to) {
  Steps steps;
  for (int n = 0; n < DCTSIZE2; ++n) {
    steps.from[n] = from.quantval[n];
    steps.to[n] = to.quantval[n];
    steps.factor[n] = float(steps.from[n]) / float(steps.to[n]);
    steps.offset[n] = (float(steps.to[n] / 2) + 0.5f) / float(steps.to[n]);
  }
  for (int m = 0; m < kPrecomputedDc; ++m) {
    steps.dc[m] =
        static_cast<int16_t>(std::min(rescaled(m, steps.from[0], steps.to[0]), -kLowestDc));
  }
  return steps;
}

// The values are kept within the encodable range even where the steps stay the same: a damaged
// source can hold any value.
JCOEF requantised_dc(int value, const Steps& steps) {
  const int old_magnitude = std::abs(value);
  const int magnitude = old_magnitude < kPrecomputedDc
                            ? steps.dc[old_magnitude]
                            : rescaled(old_magnitude, steps.from[0], steps.to[0]);
  return static_cast<JCOEF>(value < 0 ? -std::min(magnitude, -kLowestDc)
                                      : std::min(magnitude, kHighestDc));
}

// The quotient (|v| x from + to / 2) / to, rounded down, is k where the exact value is
// k + j / to for some j from 0 to to - 1. So |v| x factor + offset, with factor = from / to and
// offset = (to / 2 + 0.5) / to, lies at least 0.5 / to inside (k, k + 1): single precision errs
// by less than that while k stays below 8000, and anything above 1023 is clamped to it anyway.
// So the scalar and the vector code below are both exact, and agree.
JCOEF requantised_ac(int value, int n, const Steps& steps) {
  const float scaled = float(std::abs(value)) * steps.factor[n];
  const int magnitude = std::min(static_cast<int>(scaled + steps.offset[n]), kHighestAc);
  return static_cast<JCOEF>(value < 0 ? -magnitude : magnitude);
}

// All 64 terms but the DC one (which the caller sets afterwards), eight at a time: cheaper than
// one at a time once a block holds more than a few non-zero terms.
void requantise_ac_terms(const JCOEF* in, JCOEF* out, const Steps& steps) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i highest = _mm_set1_epi16(kHighestAc);
  for (int i = 0; i < DCTSIZE2; i += 8) {
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i sign = _mm_srai_epi16(value, 15);
    // -32768 becomes 0x8000, which the unsigned widening below reads as 32768.
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(value, sign), sign);
    const auto quotient = [&](__m128i widened, int at) {
      const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(widened), _mm_load_ps(&steps.factor[at]));
      return _mm_cvttps_epi32(_mm_add_ps(scaled, _mm_load_ps(&steps.offset[at])));
    };
    const __m128i low = quotient(_mm_unpacklo_epi16(magnitude, zero), i);
    const __m128i high = quotient(_mm_unpackhi_epi16(magnitude, zero), i + 4);
    const __m128i clamped = _mm_min_epi16(_mm_packs_epi32(low, high), highest);
    const __m128i result = _mm_sub_epi16(_mm_xor_si128(clamped, sign), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
  }
#else
  for (int n = 1; n < DCTSIZE2; ++n) out[n] = requantised_ac(in[n], n, steps);
#endif
}

// How often each symbol of a table is coded.
using SymbolCounts = std::array<uint64_t, 256>;

struct TableCounts {
  std::array<SymbolCounts, 2> dc{};
  std::array<SymbolCounts, 2> ac{};
};

int category(int value) { return std::bit_width(static_cast<unsigned>(std::abs(value))); }

// Requantises `in` into `out` (which may be `in`; if not, `out` starts zeroed) and counts its
// AC symbols the way the writer will code them: runs of zeros in zigzag order, sixteen at a
// time, then an end-of-block unless the last coefficient is coded.
void requantise_block(const JCOEF* in, JCOEF* out, const Steps& steps, SymbolCounts& ac) {
  constexpr int kFewTerms = 16;  // measured on photographs: below it, one at a time is faster
  const JCOEF dc = requantised_dc(in[0], steps);
  const uint64_t nonzero = nonzero_coefficients(in) & ~uint64_t{1};
  uint64_t coded = 0;  // in zigzag order
  if (std::popcount(nonzero) <= kFewTerms) {
    for (uint64_t left = nonzero; left != 0; left &= left - 1) {
      const int n = std::countr_zero(left);
      const JCOEF value = requantised_ac(in[n], n, steps);
      out[n] = value;
      coded |= uint64_t{value != 0} << kZigzagOrder[n];
    }
  } else {
    requantise_ac_terms(in, out, steps);
    coded = zigzag_mask(nonzero_coefficients(out)) & ~uint64_t{1};
  }
  out[0] = dc;
  int previous = 0;
  for (uint64_t left = coded; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    int run = k - previous - 1;
    for (; run > 15; run -= 16) ++ac[kSixteenZeros];
    ++ac[(run << 4) | category(out[kNaturalOrder[k]])];
    previous = k;
  }
  if (previous < DCTSIZE2 - 1) ++ac[kEndOfBlock];
}

struct TranscodeJob {
  std::span<const uint8_t> bytes;
  int quality = 0;
  jpeg_decompress_struct source;
  jpeg_compress_struct target;
  ErrorState errors;  // shared by both, so that either's failure lands in one place
  ReadGuard progress;
  VectorDestination destination;
  std::vector<uint8_t>* out = nullptr;
  ImageSize size;
  jvirt_barray_ptr grey_planes[3];  // the three components written for a grey source
  Steps steps[3];
  TableCounts counts;
};

JDIMENSION round_up(JDIMENSION value, int multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

JDIMENSION divide_round_up(uint64_t value, uint64_t divisor) {
  return static_cast<JDIMENSION>((value + divisor - 1) / divisor);
}

bool transcodable(const jpeg_decompress_struct& source) {
  if (source.data_precision != 8) return false;
  if (source.num_components == 1) return source.jpeg_color_space == JCS_GRAYSCALE;
  return source.num_components == 3 && source.jpeg_color_space == JCS_YCbCr;
}

// A grey source becomes Y at full resolution (two by two blocks per MCU) and two chroma planes
// of a quarter of its blocks each, pre-zeroed: a zero DC term is the neutral value 128.
uint64_t grey_plane_blocks(const jpeg_component_info& grey) {
  const uint64_t luma =
      uint64_t{round_up(grey.width_in_blocks, 2)} * round_up(grey.height_in_blocks, 2);
  return luma + 2 * (luma / 4);
}

// What the coefficients held in memory come to: the source's arrays (rounded up to whole MCUs,
// as libjpeg allocates them) and, for a grey source, the three planes written instead.
uint64_t coefficient_bytes(const jpeg_decompress_struct& source) {
  uint64_t blocks = 0;
  for (int c = 0; c < source.num_components; ++c) {
    const jpeg_component_info& component = source.comp_info[c];
    blocks += uint64_t{round_up(component.width_in_blocks, component.h_samp_factor)} *
              round_up(component.height_in_blocks, component.v_samp_factor);
  }
  if (source.num_components == 1) blocks += grey_plane_blocks(source.comp_info[0]);
  return blocks * sizeof(JBLOCK);
}

// Requested before the coefficients are read, so that libjpeg allocates them with its own.
void request_grey_planes(TranscodeJob& job) {
  jpeg_decompress_struct& source = job.source;
  const jpeg_component_info& grey = source.comp_info[0];
  const JDIMENSION columns = round_up(grey.width_in_blocks, 2);
  const JDIMENSION rows = round_up(grey.height_in_blocks, 2);
  // The writer reads as many block rows at a time as the component has in an MCU.
  const auto request = [&](JDIMENSION width, JDIMENSION height, JDIMENSION rows_at_a_time) {
    return source.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&source), JPOOL_IMAGE,
                                           TRUE, width, height, rows_at_a_time);
  };
  job.grey_planes[0] = request(columns, rows, 2);
  job.grey_planes[1] = request(columns / 2, rows / 2, 1);
  job.grey_planes[2] = request(columns / 2, rows / 2, 1);
}

void set_up_target(TranscodeJob& job) {
  jpeg_compress_struct& target = job.target;
  const jpeg_decompress_struct& source = job.source;
  target.image_width = source.image_width;
  target.image_height = source.image_height;
  target.input_components = 3;
  target.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&target);  // JFIF; luma tables 0, chroma tables 1; Y two by two
  jpeg_set_quality(&target, job.quality, TRUE);
  if (source.num_components == 3) {
    for (int c = 0; c < 3; ++c) {
      target.comp_info[c].h_samp_factor = source.comp_info[c].h_samp_factor;
      target.comp_info[c].v_samp_factor = source.comp_info[c].v_samp_factor;
    }
  }
}

// One component of the written image and where its blocks come from.
struct Plane {
  jvirt_barray_ptr from = nullptr;   // nothing for a plane of zero blocks
  jvirt_barray_ptr into = nullptr;   // `from` itself, or a grey plane
  JDIMENSION columns = 0, rows = 0;  // blocks that hold image data
  int across = 1, down = 1;          // blocks per MCU
  int table = 0;                     // Huffman tables: 0 luma, 1 chroma
};

struct Layout {
  std::array<Plane, 3> planes;
  JDIMENSION mcus_across = 0, mcus_down = 0;
};

// The writer's geometry, as libjpeg computes it when it starts: each component's blocks and its
// share of an MCU.
Layout layout_of(const TranscodeJob& job, jvirt_barray_ptr* coefficients) {
  const jpeg_compress_struct& target = job.target;
  int widest = 1, tallest = 1;
  for (int c = 0; c < 3; ++c) {
    widest = std::max(widest, target.comp_info[c].h_samp_factor);
    tallest = std::max(tallest, target.comp_info[c].v_samp_factor);
  }
  Layout layout;
  layout.mcus_across = divide_round_up(target.image_width, widest * DCTSIZE);
  layout.mcus_down = divide_round_up(target.image_height, tallest * DCTSIZE);
  const bool grey = job.source.num_components == 1;
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = target.comp_info[c];
    Plane& plane = layout.planes[c];
    plane.across = component.h_samp_factor;
    plane.down = component.v_samp_factor;
    plane.columns = divide_round_up(uint64_t{target.image_width} * plane.across, widest * DCTSIZE);
    plane.rows = divide_round_up(uint64_t{target.image_height} * plane.down, tallest * DCTSIZE);
    plane.table = component.dc_tbl_no;
    plane.from = grey ? (c == 0 ? coefficients[0] : nullptr) : coefficients[c];
    plane.into = grey ? job.grey_planes[c] : coefficients[c];
  }
  return layout;
}

// libjpeg pads the last MCU column and row with blocks of its own: no AC terms, and the DC
// term of the block before them, so a zero difference.
void count_padding_block(TableCounts& counts, int table) {
  ++counts.dc[table][0];
  ++counts.ac[table][kEndOfBlock];
}

// Walks the blocks in the order the writer codes them (MCU by MCU, each component's blocks
// row by row within it), requantising and counting, DC differences included.
void requantise_and_count(TranscodeJob& job, const Layout& layout) {
  const std::array<Plane, 3>& planes = layout.planes;
  auto* common = reinterpret_cast<j_common_ptr>(&job.source);
  const auto access = [&](jvirt_barray_ptr array, JDIMENSION row, bool writable) {
    return job.source.mem->access_virt_barray(common, array, row, 1, writable)[0];
  };
  int last_dc[3] = {0, 0, 0};
  constexpr int kMostRows = MAX_SAMP_FACTOR;
  JBLOCKROW in[3][kMostRows] = {}, out[3][kMostRows] = {};
  for (JDIMENSION mcu_row = 0; mcu_row < layout.mcus_down; ++mcu_row) {
    for (int c = 0; c < 3; ++c) {
      const Plane& plane = planes[c];
      for (int y = 0; y < plane.down; ++y) {
        const JDIMENSION row = mcu_row * plane.down + y;
        if (plane.from == nullptr || row >= plane.rows) continue;
        in[c][y] = access(plane.from, row, plane.from == plane.into);
        out[c][y] = plane.from == plane.into ? in[c][y] : access(plane.into, row, true);
      }
    }
    for (JDIMENSION mcu_column = 0; mcu_column < layout.mcus_across; ++mcu_column) {
      for (int c = 0; c < 3; ++c) {
        const Plane& plane = planes[c];
        for (int y = 0; y < plane.down; ++y) {
          const JDIMENSION row = mcu_row * plane.down + y;
          for (int x = 0; x < plane.across; ++x) {
            const JDIMENSION column = mcu_column * plane.across + x;
            if (plane.from == nullptr || row >= plane.rows || column >= plane.columns) {
              count_padding_block(job.counts, plane.table);  // also a zero plane's blocks
              continue;
            }
            JCOEF* block = out[c][y][column];
            requantise_block(in[c][y][column], block, job.steps[c], job.counts.ac[plane.table]);
            ++job.counts.dc[plane.table][category(block[0] - last_dc[c])];
            last_dc[c] = block[0];
          }
        }
      }
    }
  }
}

// Every symbol the writer could code gets a code, even one the counts missed: a table that
// lacks a symbol in use would make libjpeg write a broken file without a word.
void install_table(JHUFF_TBL* table, SymbolCounts counts, bool ac) {
  const auto at_least_once = [&](int symbol) {
    counts[symbol] = std::max<uint64_t>(counts[symbol], 1);
  };
  if (ac) {
    for (int run = 0; run < 16; ++run) {
      for (int size = 1; size <= kLargestAcCategory; ++size) at_least_once((run << 4) | size);
    }
    at_least_once(kEndOfBlock);
    at_least_once(kSixteenZeros);
  } else {
    for (int size = 0; size <= kLargestDcCategory; ++size) at_least_once(size);
  }
  const HuffmanTable built = optimal_huffman_table(counts);
  std::copy(built.counts.begin(), built.counts.end(), table->bits);
  std::copy(built.symbols.begin(), built.symbols.end(), table->huffval);
  table->sent_table = FALSE;
}

void install_tables(TranscodeJob& job) {
  for (int t = 0; t < 2; ++t) {
    install_table(job.target.dc_huff_tbl_ptrs[t], job.counts.dc[t], false);
    install_table(job.target.ac_huff_tbl_ptrs[t], job.counts.ac[t], true);
  }
  job.target.optimize_coding = FALSE;  // the tables are optimal already
}

// The arrays to write: the source's own, requantised in place, or the grey planes.
jvirt_barray_ptr* requantise(TranscodeJob& job, jvirt_barray_ptr* coefficients) {
  const jpeg_compress_struct& target = job.target;
  for (int c = 0; c < job.source.num_components; ++c) {
    job.steps[c] = steps_between(*job.source.comp_info[c].quant_table,
                                 *target.quant_tbl_ptrs[target.comp_info[c].quant_tbl_no]);
  }
  requantise_and_count(job, layout_of(job, coefficients));
  install_tables(job);
  return job.source.num_components == 1 ? job.grey_planes : coefficients;
}

bool run_transcode(TranscodeJob& job) {
  jpeg_decompress_struct& source = job.source;
  jpeg_compress_struct& target = job.target;
  source.err = install_errors(job.errors);
  target.err = source.err;
  if (setjmp(job.errors.jump)) {
    // Both are safe to destroy whether or not they were created (they start zeroed).
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return false;
  }
  jpeg_create_compress(&target);
  start_reading(source, job.progress, job.bytes);
  job.size = {source.image_width, source.image_height};
  bool done = transcodable(source) && coefficient_bytes(source) <= kDecodeLimitBytes;
  if (done) {
    refuse_data_too_short(source, job.bytes);
    if (source.num_components == 1) request_grey_planes(job);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
    done = coefficients != nullptr && !job.errors.data_lost;
    if (done) {
      set_up_target(job);
      use_vector_destination(target, job.destination, *job.out);
      jpeg_write_coefficients(&target, requantise(job, coefficients));
      jpeg_finish_compress(&target);
    }
  }
  jpeg_destroy_compress(&target);
  jpeg_destroy_decompress(&source);
  return done;
}

}  // namespace

std::optional<TranscodedJpeg> transcode_jpeg(std::span<const uint8_t> bytes, int quality) {
  TranscodedJpeg result;
  try {
    // Requantising to finer steps can make the file larger than the source; one doubling then.
    result.bytes.reserve(bytes.size());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  TranscodeJob job{};
  job.bytes = bytes;
  job.quality = quality;
  job.out = &result.bytes;
  if (!run_transcode(job)) return std::nullopt;
  result.size = job.size;
  return result;
}

}  // namespace tarnwick::engine::detail
