// The image loop of a recompression run, spread over the helper pool.
//
// The run's thread alone touches the document; helpers only turn an image's bytes into new
// bytes (detail/image_recompression.h). Outcomes are applied strictly in object order, with
// every cancel check at its place in that order, so output and statistics are the same as with
// one thread. See docs/architecture.md (Threads).
//
// Images are read in document order; one whose decoded size (as declared, or for a JPEG the
// reduced DCT scale its downsampling lets it be decoded at) is more than what is left of the
// run's decoded budget (ImageWork::decoded_budget) is kept as stored without being decoded, and
// the images after it are still worked on when they fit.
//
// Memory: at most two images per thread are between being read and being applied, and together
// they declare at most ImageWork::bytes_in_flight of decoded data (or are a single image); only
// the ones being worked on hold decoded pixels.
//
// Engine-internal (includes qpdf); runs on the run's thread.
#pragma once

#include <qpdf/QPDF.hh>

#include "base/result.h"
#include "detail/drawn_sizes.h"
#include "detail/recompression_run.h"
#include "engine/pdf_compress.h"

namespace tarnwick::engine::detail {

// Recompresses every qualifying image of `pdf` and counts in `stats`. An image that the object
// model cannot read stays as stored.
// Errors: "Compression cancelled" (before an object, after decoding an image, before encoding
// it); "JPEG 编码失败：{}"; Error::out_of_memory() when an image's work fails to allocate (the
// description of anything else its work throws). Throws what the object model throws while it
// lists or classifies the objects.
Status recompress_images(QPDF& pdf, const DrawnSizeMap& drawn,
                         const pdf_compress::AdvancedCompressionSettings& settings,
                         const CancelCheck& cancelled, const ImageWork& work,
                         pdf_compress::ImageCompressionStats& stats);

}  // namespace tarnwick::engine::detail
