// One image of a recompression run: decode, skip graphics, reduce neutral colour, downsample to
// the drawn size, re-encode as JPEG and replace the stream when that saves enough.
//
// The work is split in three so that the middle part can run on another thread while the run
// keeps sole ownership of its document: prepare_image copies what the image needs out of the
// document, work_on_image turns those bytes into a JPEG without touching any document, and
// apply_image_outcome makes the run's cancel checks for the image and replaces the stream.
//
// Engine-internal (includes qpdf). prepare_image and apply_image_outcome work on one stream of
// one document on its owner's thread; apply_image_outcome throws qpdf's exceptions only from
// the object model (callers wrap the run in guarded). work_on_image may run on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.h"
#include "detail/drawn_sizes.h"
#include "detail/image_qualification.h"
#include "detail/recompression_run.h"
#include "engine/image_codec.h"
#include "engine/pdf_compress.h"

namespace tarnwick::engine::detail {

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

// The size a JPEG of `full` size is decoded at when it is drawn at `drawn` (nothing: drawn
// nowhere) and may keep `target_dpi`: the smallest reduced DCT scale that covers twice its
// downsampled size, or the full size when it keeps its size.
image_codec::ImageSize jpeg_decode_size(const std::optional<DrawnSize>& drawn, uint32_t target_dpi,
                                        image_codec::ImageSize full);

// One qualifying image as it leaves its document: owned bytes and the inputs of every decision.
struct ImageJob {
  StoredImage stored;
  std::optional<DrawnSize> drawn;  // the size some page draws it at, if any
  bool single_flate = false;       // filtered by "FlateDecode" alone: the graphic test applies
  size_t stored_length = 0;        // the stream's stored content, which a new JPEG must beat
};

// What became of an image, and how far its work got before the run learnt of a stop.
struct ImageOutcome {
  enum class Stage {
    not_decoded,              // did not decode: stays as stored, no check made
    graphic,                  // flat artwork: stays as stored
    encoded,                  // `jpeg` holds the new encoding
    encode_failed,            // `error` holds the codec's error
    stopped_before_decoding,  // stopped before any work
    stopped_after_decoding,   // stopped where the run checks after decoding
    stopped_before_encoding,  // stopped where the run checks before encoding
  };
  Stage stage = Stage::not_decoded;
  Reduction made = Reduction::none;
  bool downsampled = false;
  std::vector<uint8_t> jpeg;
  image_codec::ImageSize size{};  // of the encoded image
  bool one_component = false;     // encoded as greyscale
  std::optional<Error> error;
};

// Asked by work_on_image where the run checks for a stop; safe to call from any thread. Empty:
// never stop.
using StopRequested = std::function<bool()>;

// The job of a stream whose "Subtype" is already known to be a direct "Image"; nothing when it
// does not qualify (it stays as stored, and the run makes no check for it). Never throws.
std::optional<ImageJob> prepare_image(QPDFObjectHandle stream, const DrawnSize* drawn);

// Decodes, judges, reduces, downsamples and encodes `job`'s image. Touches no document.
ImageOutcome work_on_image(ImageJob job, const pdf_compress::AdvancedCompressionSettings& settings,
                           const StopRequested& stop);

// Makes the image's cancel checks in the run's order (after decoding, before encoding), counts
// what was done in `stats` (all but `images_seen`) and replaces the stream when the new JPEG is
// short enough. An outcome that stopped early ends the run even when the checks do not.
// Errors: "Compression cancelled"; "JPEG 编码失败：{codec's text}".
Status apply_image_outcome(QPDFObjectHandle stream, size_t stored_length, ImageOutcome outcome,
                           const CancelCheck& cancelled,
                           pdf_compress::ImageCompressionStats& stats);

}  // namespace tarnwick::engine::detail
