// Where the page stamps land: the part of a page that a viewer shows, and the place and size of
// the watermark inside it. A stamp placed in fixed page coordinates misses pages whose box does
// not start at 0, 0 or is too small for it, so both stamps are placed relative to this box.
//
// Pure functions of the page's entries and the text; safe on any thread for separate documents.
#pragma once

#include <optional>
#include <string_view>

#include <qpdf/QPDFObjectHandle.hh>

#include "detail/content_stream.h"

namespace tarnwick::engine::detail {

// A rectangle in the page's default user space, x0 < x1 and y0 < y1.
struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// The page's crop box clipped to its media box, else its media box; each taken from the page or,
// as a reader inherits them, from the nearest page-tree node above it. None when neither is an
// array of four numbers enclosing an area. Never throws for damaged pages.
std::optional<Box> visible_box(QPDFObjectHandle page);

// An integer operand where the value is a whole number, a real one otherwise.
Operand coordinate(double value);

// The advance of `text` in Helvetica-Bold at a font size of 1 (its standard metrics; bytes
// without a glyph advance by nothing).
double helvetica_bold_width(std::string_view text);

// The watermark's font size and the start of its baseline. The text runs up at 45 degrees.
struct WatermarkPlace {
  double size = 0;
  double x = 0;
  double y = 0;
};

// At 44 points from 150, 300 above the box's lower left corner when the turned text lies
// inside the box from there; otherwise centred in the box at the largest size up to 44 points
// that fits inside it with a margin.
WatermarkPlace place_watermark(const Box& box, std::string_view text);

}  // namespace tarnwick::engine::detail
