// Whole-document steps shared by the writers of the engine: dropping what the trailer cannot
// reach and Flate-compressing streams that are stored without a filter.
//
// Engine-internal (includes qpdf). Each call works on one document on the calling thread and
// throws qpdf's exceptions; callers wrap it in engine::detail::guarded.
#pragma once

#include <qpdf/QPDF.hh>

namespace tarnwick::engine::detail {

// Replaces every object that cannot be reached through references from the trailer by null,
// so that later steps skip it, its memory is released and the writer leaves it out.
void prune_unreachable_objects(QPDF& pdf);

// Flate-compresses (zlib, highest level) every stream that has no "Filter", keeping the result
// only when it is at least 20 bytes shorter; then "Filter" is "FlateDecode" and "DecodeParms"
// is dropped. Streams that carry a filter, and streams that fail to compress, stay as stored.
void compress_unfiltered_streams(QPDF& pdf);

}  // namespace tarnwick::engine::detail
