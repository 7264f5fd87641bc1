#include "detail/stamp_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace tarnwick::engine::detail {
namespace {

constexpr int kMaximumChainLength = 256;

// Helvetica-Bold's advances in 1/1000 em for the printable ASCII bytes 32 to 126 (the font's
// built-in standard encoding: 39 is quoteright, 96 quoteleft).
constexpr std::array<int, 95> kHelveticaBoldWidths = {
    278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278,  // 32-47
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,  // 48-63
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  // 64-79
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,  // 80-95
    278, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,  // 96-111
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,       // 112-126
};
// How far the letters reach above and below the baseline, per point of font size.
constexpr double kAscent = 0.718;
constexpr double kDescent = -0.207;

// The watermark as the stamp draws it: 44 points, turned by the matrix's 0.707 terms, from
// 150, 300 above the box's corner.
constexpr double kSize = 44;
constexpr double kTurn = 0.707;
constexpr double kStartX = 150;
constexpr double kStartY = 300;
// A watermark shrunk to fit keeps this share of the box's smaller side.
constexpr double kFitShare = 0.9;

// The entry `key` of the page or of the nearest page-tree node above it that has one.
QPDFObjectHandle inherited(QPDFObjectHandle page, const char* key) {
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle node = page;
  for (int step = 0; step < kMaximumChainLength && node.isDictionary(); ++step) {
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    if (node.hasKey(key)) return node.getKey(key);
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

std::optional<Box> box_of(QPDFObjectHandle entry) {
  if (!entry.isArray() || entry.getArrayNItems() != 4) return std::nullopt;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = entry.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    values[i] = item.getNumericValue();
    if (!std::isfinite(values[i])) return std::nullopt;
  }
  const Box box{std::min(values[0], values[2]), std::min(values[1], values[3]),
                std::max(values[0], values[2]), std::max(values[1], values[3])};
  if (!(box.x1 > box.x0 && box.y1 > box.y0)) return std::nullopt;
  return box;
}

std::optional<Box> overlap(const Box& a, const Box& b) {
  const Box common{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                   std::min(a.y1, b.y1)};
  if (!(common.x1 > common.x0 && common.y1 > common.y0)) return std::nullopt;
  return common;
}

// The corners of the turned text of `length` points at `place` lie inside `box`.
bool inside(const Box& box, const WatermarkPlace& place, double length) {
  const double along[2] = {0, length};
  const double across[2] = {kDescent * place.size, kAscent * place.size};
  for (double a : along) {
    for (double c : across) {
      const double x = place.x + kTurn * (a - c);
      const double y = place.y + kTurn * (a + c);
      if (x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Box> visible_box(QPDFObjectHandle page) {
  try {
    const auto media = box_of(inherited(page, "/MediaBox"));
    const auto crop = box_of(inherited(page, "/CropBox"));
    if (crop && media) return overlap(*crop, *media).value_or(*media);
    return crop ? crop : media;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Operand coordinate(double value) {
  const double whole = std::round(value);
  if (whole == value && std::abs(whole) < 1e15) return static_cast<int64_t>(whole);
  return static_cast<float>(value);
}

double helvetica_bold_width(std::string_view text) {
  double units = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte <= 126) units += kHelveticaBoldWidths[byte - 32];
  }
  return units / 1000;
}

WatermarkPlace place_watermark(const Box& box, std::string_view text) {
  const double em_length = helvetica_bold_width(text);
  const WatermarkPlace usual{kSize, box.x0 + kStartX, box.y0 + kStartY};
  if (inside(box, usual, em_length * kSize)) return usual;
  // Turned by 45 degrees, text of length L and height H covers (L + H) * 0.707 both across and
  // up the page.
  const double side = std::min(box.x1 - box.x0, box.y1 - box.y0);
  const double size =
      std::min(kSize, side * kFitShare / ((em_length + kAscent - kDescent) * kTurn));
  const double length = em_length * size;
  const double middle = (kAscent + kDescent) / 2 * size;
  const double centre_x = (box.x0 + box.x1) / 2;
  const double centre_y = (box.y0 + box.y1) / 2;
  return {size, centre_x - kTurn * (length / 2 - middle), centre_y - kTurn * (length / 2 + middle)};
}

}  // namespace tarnwick::engine::detail
