#include "detail/image_recompression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Count.hh>
#include <qpdf/Pl_Discard.hh>

#include "detail/image_qualification.h"

namespace tarnwick::engine::detail {
namespace {

// Rounded half away from zero, at least 1; the product never exceeds the side it scales.
uint32_t scaled_side(uint32_t side, double scale) {
  const double rounded = std::round(static_cast<double>(side) * scale);
  if (!(rounded >= 1)) return 1;
  if (rounded >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return side;
  return static_cast<uint32_t>(rounded);
}

double smaller_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

bool is_single_flate(QPDFObjectHandle dictionary) {
  auto filters = dict_names(dictionary);
  return filters && filters->size() == 1 && filters->front() == "FlateDecode";
}

bool is_one_component(image_codec::PixelFormat format) {
  return format == image_codec::PixelFormat::gray8 ||
         format == image_codec::PixelFormat::gray_alpha8;
}

// The length of the stream's content as stored, counted without keeping a copy of it.
size_t stored_length(QPDFObjectHandle stream) {
  Pl_Discard discard;
  Pl_Count count("stored length", &discard);
  stream.pipeStreamData(&count, 0, qpdf_dl_none);
  return static_cast<size_t>(count.getCount());
}

void count_reduction(Reduction made, pdf_compress::ImageCompressionStats& stats) {
  if (made == Reduction::black_white) ++stats.images_black_white;
  if (made == Reduction::grayscale) ++stats.images_grayscale;
}

void replace_with_jpeg(QPDFObjectHandle stream, const ImageOutcome& outcome,
                       std::vector<uint8_t>&& jpeg) {
  const size_t length = jpeg.size();
  auto data = std::make_shared<Buffer>(length);
  std::memcpy(data->getBuffer(), jpeg.data(), length);
  jpeg = {};
  stream.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"),
                           QPDFObjectHandle::newNull());
  QPDFObjectHandle dictionary = stream.getDict();
  dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(outcome.size.width));
  dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(outcome.size.height));
  dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName(
                                           outcome.one_component ? "/DeviceGray" : "/DeviceRGB"));
  dictionary.removeKey("/DecodeParms");
  dictionary.removeKey("/DP");
  dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(length)));
}

bool stop_now(const StopRequested& stop) { return stop && stop(); }

// An outcome that ends at `stage`, carrying what was known by then.
ImageOutcome ended_at(ImageOutcome::Stage stage, ImageOutcome outcome = {}) {
  outcome.stage = stage;
  outcome.jpeg = {};
  return outcome;
}

}  // namespace

std::optional<image_codec::ImageSize> downsampled_size(const DrawnSize& drawn, uint32_t target_dpi,
                                                       image_codec::ImageSize full) {
  const double dpi = target_dpi;
  const double sx = drawn.width / 72 * dpi / full.width;
  const double sy = drawn.height / 72 * dpi / full.height;
  const double s = smaller_number(sx, sy);
  if (!(s < 1)) return std::nullopt;
  const image_codec::ImageSize box{scaled_side(full.width, s), scaled_side(full.height, s)};
  return image_codec::fit_size(full, box);
}

// Twice `size` on both sides, but no larger than `full`.
image_codec::ImageSize twice_within(image_codec::ImageSize size, image_codec::ImageSize full) {
  const auto twice = [](uint32_t side, uint32_t limit) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{side} * 2, limit));
  };
  return {twice(size.width, full.width), twice(size.height, full.height)};
}

image_codec::ImageSize jpeg_decode_size(const std::optional<DrawnSize>& drawn, uint32_t target_dpi,
                                        image_codec::ImageSize full) {
  const auto final_size = drawn ? downsampled_size(*drawn, target_dpi, full) : std::nullopt;
  if (!final_size) return full;
  return image_codec::jpeg_scaled_size(full, twice_within(*final_size, full));
}

std::optional<ImageJob> prepare_image(QPDFObjectHandle stream, const DrawnSize* drawn) {
  try {
    std::optional<StoredImage> stored = read_supported_image(stream);
    if (!stored) return std::nullopt;
    ImageJob job;
    job.stored_length = stored->bytes ? stored->bytes->getSize() : stored_length(stream);
    job.stored = std::move(*stored);
    if (drawn) job.drawn = *drawn;
    job.single_flate = is_single_flate(stream.getDict());
    return job;
  } catch (...) {
    return std::nullopt;
  }
}

ImageOutcome work_on_image(ImageJob job, const pdf_compress::AdvancedCompressionSettings& settings,
                           const StopRequested& stop) {
  using Stage = ImageOutcome::Stage;
  if (stop_now(stop)) return ended_at(Stage::stopped_before_decoding);
  // The final size depends only on the image's own size, so a JPEG can be decoded at a
  // reduced DCT scale. That scaling is a coarse, aliasing box filter, so the decode still
  // covers twice the final size and the triangle filter does the last halving or more:
  // photographs keep visibly more detail (lowest page SSIM of the photograph benchmark 0.951
  // before, 0.968 after) for about 5% more time.
  std::optional<image_codec::ImageSize> final_size;
  auto needed = [&](image_codec::ImageSize full) -> std::optional<image_codec::ImageSize> {
    if (job.drawn) final_size = downsampled_size(*job.drawn, settings.target_dpi, full);
    if (!final_size) return std::nullopt;
    return twice_within(*final_size, full);
  };
  std::optional<DecodedImage> decoded = decode_stored_image(std::move(job.stored), needed);
  if (!decoded) return {};
  if (stop_now(stop)) return ended_at(Stage::stopped_after_decoding);
  if (job.single_flate && looks_like_graphic(decoded->image)) return ended_at(Stage::graphic);

  ImageOutcome outcome;
  ReducedImage reduced = reduce_neutral_image(std::move(decoded->image), settings.auto_grayscale,
                                              settings.auto_black_white);
  outcome.made = reduced.made;
  image_codec::Image image = std::move(reduced.image);
  if (job.drawn) final_size = downsampled_size(*job.drawn, settings.target_dpi, decoded->full_size);
  if (final_size) {
    if (image.width != final_size->width || image.height != final_size->height) {
      image = image_codec::resize_triangle(image, *final_size);
    }
    outcome.downsampled = true;
  }
  if (stop_now(stop)) return ended_at(Stage::stopped_before_encoding, std::move(outcome));

  auto jpeg = image_codec::encode_jpeg(image, settings.jpeg_quality);
  if (!jpeg) {
    outcome.stage = Stage::encode_failed;
    outcome.error = jpeg.error();
    return outcome;
  }
  outcome.stage = Stage::encoded;
  outcome.jpeg = std::move(*jpeg);
  outcome.size = {image.width, image.height};
  outcome.one_component = is_one_component(image.format);
  return outcome;
}

Status apply_image_outcome(QPDFObjectHandle stream, size_t stored_length, ImageOutcome outcome,
                           const CancelCheck& cancelled,
                           pdf_compress::ImageCompressionStats& stats) {
  using Stage = ImageOutcome::Stage;
  const Stage stage = outcome.stage;
  // A helper stops early only when the run was asked to stop; the checks below say so in the
  // run's own order, and if they do not, the stop it saw still holds.
  const auto asked_to_stop = [] { return Status(fail("Compression cancelled")); };
  if (stage == Stage::not_decoded) return {};
  if (stage == Stage::stopped_before_decoding) return asked_to_stop();
  if (auto stop = check_cancel(cancelled, CancelPoint::decoded); !stop) return stop;
  if (stage == Stage::stopped_after_decoding) return asked_to_stop();
  if (stage == Stage::graphic) return {};
  count_reduction(outcome.made, stats);
  if (outcome.downsampled) ++stats.images_downsampled;
  if (auto stop = check_cancel(cancelled, CancelPoint::encoding); !stop) return stop;
  if (stage == Stage::stopped_before_encoding) return asked_to_stop();
  if (stage == Stage::encode_failed) return fail(outcome.error->with_context("JPEG 编码失败："));
  if (outcome.jpeg.size() + kMinimumJpegGain >= stored_length) return {};
  replace_with_jpeg(stream, outcome, std::move(outcome.jpeg));
  ++stats.images_processed;
  return {};
}

}  // namespace tarnwick::engine::detail
