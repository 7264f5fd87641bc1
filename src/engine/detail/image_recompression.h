// One image of a recompression run: decode, skip graphics, reduce neutral colour, downsample to
// the drawn size, re-encode as JPEG and replace the stream when that saves enough.
//
// Engine-internal (includes qpdf). Works on one stream of one document on the calling thread;
// throws qpdf's exceptions only from the object model (callers wrap the run in guarded).
#pragma once

#include <optional>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.h"
#include "engine/detail/drawn_sizes.h"
#include "engine/detail/recompression_run.h"
#include "engine/image_codec.h"
#include "engine/pdf_compress.h"

namespace pdf_compress {

// A new JPEG replaces a stream only when it is more than this many bytes shorter than the
// stream's stored content: below that the change is not worth a re-encoding's loss.
inline constexpr size_t kMinimumJpegGain = 128;

// The pixel size an image of `full` size ends up at when it is drawn at `drawn` points and may
// keep `target_dpi` pixels per inch: nothing when it keeps its size (the scale is not below 1).
// The scale s is the smaller of the two sides' (W / 72 × dpi / w, evaluated left to right), a
// side that is not a number giving way to the other; the box is (w × s, h × s) rounded half away
// from zero and at least 1, and the result is the image fitted into that box.
std::optional<image_codec::ImageSize> downsampled_size(const DrawnSize& drawn, uint32_t target_dpi,
                                                       image_codec::ImageSize full);

// Recompresses one image stream (its "Subtype" already known to be a direct "Image") in place and
// counts what it did in `stats` (all but `images_seen`). `drawn` is the image's drawn size, if
// any page draws it. A stream that does not qualify, is a graphic or does not shrink enough is
// left exactly as stored.
// Errors: "Compression cancelled" (after decoding, before encoding); "JPEG 编码失败：{codec's
// text}".
Status recompress_image(QPDFObjectHandle stream, const DrawnSize* drawn,
                        const AdvancedCompressionSettings& settings, const CancelCheck& cancelled,
                        ImageCompressionStats& stats);

}  // namespace pdf_compress
