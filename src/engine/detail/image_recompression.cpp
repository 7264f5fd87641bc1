#include "engine/detail/image_recompression.h"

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

#include "engine/detail/image_qualification.h"

namespace pdf_compress {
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

void count_reduction(Reduction made, ImageCompressionStats& stats) {
  if (made == Reduction::black_white) ++stats.images_black_white;
  if (made == Reduction::grayscale) ++stats.images_grayscale;
}

void replace_with_jpeg(QPDFObjectHandle stream, const image_codec::Image& image,
                       std::vector<uint8_t>&& jpeg) {
  const size_t length = jpeg.size();
  auto data = std::make_shared<Buffer>(length);
  std::memcpy(data->getBuffer(), jpeg.data(), length);
  jpeg = {};
  stream.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"),
                           QPDFObjectHandle::newNull());
  QPDFObjectHandle dictionary = stream.getDict();
  dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
  dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
  dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dictionary.replaceKey(
      "/ColorSpace",
      QPDFObjectHandle::newName(is_one_component(image.format) ? "/DeviceGray" : "/DeviceRGB"));
  dictionary.removeKey("/DecodeParms");
  dictionary.removeKey("/DP");
  dictionary.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(length)));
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

Status recompress_image(QPDFObjectHandle stream, const DrawnSize* drawn,
                        const AdvancedCompressionSettings& settings, const CancelCheck& cancelled,
                        ImageCompressionStats& stats) {
  // The final size depends only on the image's own size, so a JPEG can be decoded at a
  // reduced DCT scale. That scaling is a coarse, aliasing box filter, so the decode still
  // covers twice the final size and the triangle filter does the last halving or more:
  // photographs keep visibly more detail (lowest page SSIM of the photograph benchmark 0.951
  // before, 0.968 after) for about 5% more time.
  std::optional<image_codec::ImageSize> final_size;
  auto needed = [&](image_codec::ImageSize full) -> std::optional<image_codec::ImageSize> {
    if (drawn) final_size = downsampled_size(*drawn, settings.target_dpi, full);
    if (!final_size) return std::nullopt;
    return twice_within(*final_size, full);
  };
  std::optional<DecodedImage> decoded = decode_supported_image(stream, needed);
  if (!decoded) return {};
  if (auto stop = check_cancel(cancelled, CancelPoint::decoded); !stop) return stop;

  QPDFObjectHandle dictionary = stream.getDict();
  if (is_single_flate(dictionary) && looks_like_graphic(decoded->image)) return {};

  ReducedImage reduced = reduce_neutral_image(std::move(decoded->image), settings.auto_grayscale,
                                              settings.auto_black_white);
  count_reduction(reduced.made, stats);
  image_codec::Image image = std::move(reduced.image);

  if (drawn) final_size = downsampled_size(*drawn, settings.target_dpi, decoded->full_size);
  if (final_size) {
    if (image.width != final_size->width || image.height != final_size->height) {
      image = image_codec::resize_triangle(image, *final_size);
    }
    ++stats.images_downsampled;
  }

  if (auto stop = check_cancel(cancelled, CancelPoint::encoding); !stop) return stop;
  auto jpeg = image_codec::encode_jpeg(image, settings.jpeg_quality);
  if (!jpeg) return fail("JPEG 编码失败：" + jpeg.error());

  const size_t stored = stored_length(stream);
  if (jpeg->size() + kMinimumJpegGain >= stored) return {};
  replace_with_jpeg(stream, image, std::move(*jpeg));
  ++stats.images_processed;
  return {};
}

}  // namespace pdf_compress
