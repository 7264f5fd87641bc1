// Images to PDF: one page per image, each image re-encoded as a JPEG and drawn over its whole
// page at 0.5 point per pixel, a photograph upright as its EXIF orientation says.
#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/text.h"
#include "detail/content_stream.h"
#include "detail/document.h"
#include "detail/qpdf_support.h"
#include "engine/image_codec.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

constexpr int kJpegQuality = 92;
constexpr double kPointsPerPixel = 0.5;

// A page side in points as a single-precision value; single-pixel sides get 1 point.
float page_side(uint32_t pixels) {
  return static_cast<float>(std::max(pixels * kPointsPerPixel, 1.0));
}

// The side as a real object, written with a decimal point so that it reads back as a real.
QPDFObjectHandle real_object(float points) {
  std::string text = engine::detail::encode_real(points);
  if (text.find('.') == std::string::npos) text += ".0";
  return QPDFObjectHandle::newReal(text);
}

// The JPEG of one image file at quality 92, always three-component. A YCbCr or grey JPEG is
// re-encoded from its coefficients, keeping its stored orientation for the page to turn;
// everything else, and any JPEG that does not read cleanly that way, goes through pixels,
// which are turned upright before encoding (and whose decoder then says what is wrong).
Result<image_codec::TranscodedJpeg> image_file_as_jpeg(const std::filesystem::path& path) {
  if (auto transcoded = image_codec::transcode_jpeg_file(path, kJpegQuality)) {
    return std::move(*transcoded);
  }
  auto image = image_codec::decode_file_upright(path);
  if (!image) {
    return fail(
        image.error().with_context(base::path_text(path) + ": ").with_code(ErrorCode::image_error));
  }
  const image_codec::ImageSize size{image->width, image->height};
  const bool grey = image->format == image_codec::PixelFormat::gray8 ||
                    image->format == image_codec::PixelFormat::gray_alpha8;
  if (grey) *image = image_codec::to_rgb8(std::move(*image));
  auto jpeg = image_codec::encode_jpeg(*image, kJpegQuality);
  if (!jpeg) return fail(jpeg.error());
  return image_codec::TranscodedJpeg{size, std::move(*jpeg), image_codec::Orientation::upright};
}

QPDFObjectHandle image_xobject(QPDF& pdf, std::vector<uint8_t> jpeg, image_codec::ImageSize size) {
  QPDFObjectHandle image = pdf.newStream(engine::detail::buffer_owning(std::move(jpeg)));
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(size.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(size.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
  return image;
}

// The "cm" operands that draw the image's unit square over the whole page of `width` x `height`
// points, turned as `orientation` says: the page turns a JPEG that keeps its stored pixels,
// which loses nothing.
std::vector<engine::detail::Operand> placement(image_codec::Orientation orientation, float width,
                                               float height) {
  using image_codec::Orientation;
  const engine::detail::Operand zero = int64_t{0};
  switch (orientation) {
    case Orientation::upright:
      break;
    case Orientation::mirrored:
      return {-width, zero, zero, height, width, zero};
    case Orientation::rotated_180:
      return {-width, zero, zero, -height, width, height};
    case Orientation::flipped:
      return {width, zero, zero, -height, zero, height};
    case Orientation::transposed:
      return {zero, -height, -width, zero, width, height};
    case Orientation::rotated_90:
      return {zero, -height, width, zero, zero, height};
    case Orientation::transversed:
      return {zero, height, width, zero, zero, zero};
    case Orientation::rotated_270:
      return {zero, height, -width, zero, width, zero};
  }
  return {width, zero, zero, height, zero, zero};
}

QPDFObjectHandle page_content(QPDF& pdf, std::vector<engine::detail::Operand> matrix) {
  using engine::detail::Operation;
  const std::vector<Operation> operations = {
      {{}, "q"},
      {std::move(matrix), "cm"},
      {{engine::detail::Name{"Image"}}, "Do"},
      {{}, "Q"},
  };
  return pdf.newStream(engine::detail::encode_operations(operations));
}

// Adds the page of one image; the page has the size of the upright picture.
void add_page(QPDF& pdf, QPDFObjectHandle pages, image_codec::TranscodedJpeg jpeg) {
  const image_codec::ImageSize stored = jpeg.size;
  const bool swapped = image_codec::swaps_sides(jpeg.orientation);
  const float width = page_side(swapped ? stored.height : stored.width);
  const float height = page_side(swapped ? stored.width : stored.height);
  QPDFObjectHandle image = image_xobject(pdf, std::move(jpeg.bytes), stored);
  QPDFObjectHandle content = page_content(pdf, placement(jpeg.orientation, width, height));
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/Parent", pages);
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                   QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                   real_object(width), real_object(height)}));
  page.replaceKey("/Contents", content);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Image", image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  page.replaceKey("/Resources", resources);
  pages.getKey("/Kids").appendItem(page);
}

}  // namespace

Status images_to_pdf(const std::vector<std::filesystem::path>& images,
                     const std::filesystem::path& output) {
  if (images.empty()) return fail("Select at least one image");
  auto document = engine::detail::create_empty_document("1.5");
  if (!document) return fail(document.error());
  QPDF& pdf = *document->pdf;
  for (const std::filesystem::path& path : images) {
    auto jpeg = image_file_as_jpeg(path);
    if (!jpeg) return fail(jpeg.error());
    auto added = engine::detail::guarded(
        [&] { add_page(pdf, pdf.getRoot().getKey("/Pages"), std::move(*jpeg)); });
    if (!added) return fail(added.error());
  }
  auto counted = engine::detail::guarded([&] {
    QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
    pages.replaceKey("/Count",
                     QPDFObjectHandle::newInteger(pages.getKey("/Kids").getArrayNItems()));
  });
  if (!counted) return fail(counted.error());
  return engine::detail::verified_save(std::move(*document), output);
}

}  // namespace tarnwick::pdf_tools
