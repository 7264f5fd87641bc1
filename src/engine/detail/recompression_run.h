// The recompression run with its cancel checks made visible: each check names the point of the
// run it is made at, so that the order and placement of the checks can be verified; and with the
// number of threads its image work may use.
//
// Engine-internal. Same threading rules as pdf_compress.h: the checks are made on the run's own
// thread, in the document's order, whatever the number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "engine/pdf_compress.h"

namespace tarnwick::engine::detail {

// Where the run asks whether to stop, in the order it passes them: before anything, after
// opening, before each object, after decoding an image, before encoding its JPEG, after the
// image loop, after pruning, after compressing the streams. The output is created only after the
// last of them.
enum class CancelPoint {
  start,
  opened,
  object,
  decoded,
  encoding,
  images_done,
  pruned,
  compressed
};

// Returns true to stop the run with "Compression cancelled". An empty check never stops.
using CancelCheck = std::function<bool(CancelPoint)>;

// "Compression cancelled" when the check says stop.
Status check_cancel(const CancelCheck& cancelled, CancelPoint point);

// Together, the images that a run works on at once may declare this much decoded data: an image
// at the decode limit with room beside it for smaller ones only, many times what the images of
// ordinary pages declare.
inline constexpr uint64_t kImageBytesInFlight = uint64_t{768} << 20;

// The decoded image data one run works on in all is bounded by its input's size: the decoded
// sizes of the images it works on (as declared, for the bytes in flight; a JPEG decoded at a
// reduced DCT scale counts the size of that scale, which is all its decoding makes), in
// document order, add up to at most decoded_image_budget(input bytes), and an image that would
// take them past it is kept as stored, as one that does not qualify is. A Flate scan decodes to
// 3 to 10 times its stored size; a 300-dpi colour scan of text pages stored as JPEG to 130 to
// 240 times (25 MB a letter-size page, from 100 to 200 KB), all of which "balanced" decodes,
// while "smallest" decodes such a page at 6/8 of each side, 14 MB: a 45-page scan of 7.3 MB
// uses 34% of the budget at "smallest" and 60% at "balanced"; pages of 108 KB would use 94% at
// "balanced". The floor lets a small file hold a few large photographs; 1 GiB of decoded
// pixels is a few seconds of work, and a 4 MB file of eight images of 512 MiB each has two of
// them decoded.
inline constexpr uint64_t kDecodedImageBytesPerInputByte = 256;
inline constexpr uint64_t kLeastDecodedImageBudget = uint64_t{1} << 30;

// max(kLeastDecodedImageBudget, kDecodedImageBytesPerInputByte x `input_bytes`), saturating.
uint64_t decoded_image_budget(uint64_t input_bytes);

// How a run spreads the decoding, resampling and encoding of its images.
struct ImageWork {
  // Threads that work on the run's images at once, the run's own included; 0: as many as the
  // process may run on. The outcome never depends on it.
  size_t threads = 0;
  // Asked by helper threads, from any thread, at the points where the run checks `cancelled`
  // for an image, so that they stop within one image's work once the run is to stop. Empty:
  // helpers finish the images they have started.
  std::function<bool()> stop_requested;
  // The decoded size (width x height x 1 for grey, x 3 otherwise) that the images being worked
  // on at once may declare together: further images wait until earlier ones are done, so that
  // a few pictures that each fill the decode limit are not all held at once. An image is always
  // worked on when no other is. The outcome never depends on it.
  uint64_t bytes_in_flight = kImageBytesInFlight;
  // The run's budget of decoded bytes (see decoded_image_budget), which does change
  // the outcome once reached. Nothing: decoded_image_budget of the input file's length.
  std::optional<uint64_t> decoded_budget;
};

// pdf_compress::compress_pdf_images_with_options with the cancel flag replaced by `cancelled`, its
// image work spread as `work` says.
Result<pdf_compress::ImageCompressionStats> run_recompression(
    const std::filesystem::path& input, const std::filesystem::path& output,
    const pdf_compress::AdvancedCompressionSettings& settings, const CancelCheck& cancelled,
    const pdf_compress::Password& password, bool preserve_encryption, const ImageWork& work = {});

}  // namespace tarnwick::engine::detail
