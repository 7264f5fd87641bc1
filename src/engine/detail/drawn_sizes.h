// How large each image is drawn: a walk over the page content that follows form XObjects and
// tracks the current transformation matrix, so that the recompression run downsamples an image
// only as far as its largest placement allows.
//
// Engine-internal (includes qpdf). Pure functions over one document; a document is walked by one
// thread at a time. The walk never fails: content that cannot be read or parsed, missing or
// ill-typed resources and undecodable forms only leave their images without a size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

// The affine transform [a b c d e f] of PDF content: (x, y) goes to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const Matrix&) const = default;
};

// The largest width and the largest height, in points, at which an image is drawn; the two may
// come from different placements.
struct DrawnSize {
  double width = 0;
  double height = 0;
};

// Image XObject identifier -> its drawn size. Only grows while a document is walked.
using DrawnSizeMap = std::map<QPDFObjGen, DrawnSize>;

// The form XObjects being expanded on the current path of the walk; cuts cycles.
using FormPathSet = std::set<QPDFObjGen>;

// Forms nested deeper than this (page content is depth 0) are not walked.
inline constexpr int kMaximumFormDepth = 16;

// Forms drawing forms, and pages or forms sharing one content stream, multiply the work of a
// walk far beyond the size of the file. One walk reads content (pages and forms) until it adds
// up to a budget of bytes; a walk that would go beyond is incomplete and records nothing (see
// below). A form is decoded once per walk, its bytes then counting once for being kept, and
// every placement counts its bytes again for being read, and at least kMinimumFormCost: what a
// placement of a form of a few bytes costs besides them (its resources and matrix looked up, its
// place on the path), a microsecond or two. A thousand pages that each place one 12-byte form
// 70 times use 24 MB of the budget (9%), a compression of them half a second and 35 MB in all;
// forms that each place the next eight times over sixteen levels stop the walk after about
// 350,000 placements, a second of work.
inline constexpr uint64_t kContentBudget = 256ull << 20;
inline constexpr uint64_t kMinimumFormCost = 256;
// Every "Do" read costs this much of the same budget besides the bytes that write it: a walk
// holds each draw until its stream is read whole, and content of a few bytes per "Do" would
// otherwise hold gigabytes of them.
inline constexpr uint64_t kDrawCost = 64;

// m × n: applying "cm" with operand m, or a form's "Matrix" m, to the current matrix n.
Matrix concat_matrix(const Matrix& m, const Matrix& n);

// A "Do" of a content stream: the XObject's name token as the content writes it (a view into
// the content; decoded_name of content_lexer.h gives the key) and the matrix it is drawn under.
struct Draw {
  std::string_view name;
  Matrix matrix;
  bool operator==(const Draw&) const = default;
};

// The draws of one content stream read from `start`, in order; nothing when any of its tokens is
// damaged, an array or dictionary is left unclosed, or an inline image has no end. Reading stops
// at draw `most_draws` + 1: a result longer than `most_draws` says that the stream holds more.
std::optional<std::vector<Draw>> content_draws(std::string_view content, const Matrix& start,
                                               size_t most_draws = SIZE_MAX);

// The dictionary's "Matrix" when it is an array stored directly in the dictionary with exactly
// six direct numbers (each read as a 32-bit float); otherwise the identity.
Matrix matrix_from_dictionary(QPDFObjectHandle dictionary);

// The object itself when it is a dictionary, the target when it is a reference to a dictionary
// of `pdf`, otherwise nothing.
std::optional<QPDFObjectHandle> dictionary_from_object(QPDF& pdf, QPDFObjectHandle object);

// Walks one content stream drawn with `resources` under `start`, recording every image it draws
// (directly or through forms) into `sizes`. `forms` holds the forms being expanded on the path
// that led here and is left as it was found. Content that fails to parse records nothing; so
// does a walk whose forms add up to more than `budget` bytes of content.
void collect_drawn_sizes(QPDF& pdf, std::string_view content, QPDFObjectHandle resources,
                         const Matrix& start, DrawnSizeMap& sizes, FormPathSet& forms, int depth,
                         uint64_t budget = kContentBudget);

// The drawn-size pass over a whole document: every page in page order with its own inline
// "Resources", or else the first resource reference on the page or up its page tree that names
// a dictionary. Pages without readable content or resources are skipped. One budget serves the
// whole document, page content and forms; when they exceed it, no image gets a size (an image
// is then not downsampled, rather than downsampled for a placement smaller than one the walk
// missed).
DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf, uint64_t budget = kContentBudget);

}  // namespace tarnwick::engine::detail
