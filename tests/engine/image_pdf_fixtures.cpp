/*
 * Builds deterministic test pictures and the PDF objects that carry them. A picture is either
 * smooth with seeded grain, nearly colourless, or flat-colour blocks. flate_image or jpeg_image
 * wraps it in an image stream whose dictionary is parsed from text and copied onto the new stream.
 * add_image_page then draws that stream on a new page scaled to a chosen size, and raw_data reads
 * a stream's stored bytes back.
 */
#include "engine/image_pdf_fixtures.h"

#include <zlib.h>

#include <cmath>
#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace tarnwick::fixtures {
namespace {

// Clamps to 0–255 before rounding to nearest, halves away from zero: 255.6 gives 255, -3 gives 0,
// 127.5 gives 128.
uint8_t clamp_sample(double value) {
  return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

// A small deterministic generator, so that pictures and sizes are the same on every run.
struct Noise {
  uint32_t state;
  int next() {
    // A linear congruential step modulo 2^32 by unsigned wrap-around; the top byte modulo 17, less
    // 8, gives grain from -8 to 8, so a top byte of 20 gives -5.
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 24) % 17) - 8;
  }
};

image_codec::Image picture(uint32_t width, uint32_t height, uint32_t seed, double colour) {
  image_codec::Image image{width, height, image_codec::PixelFormat::rgb8, {}};
  image.pixels.resize(size_t{width} * height * 3);
  Noise noise{seed};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      // The smooth base stays within 128 ± 90, that is 38 to 218, before colour terms and grain.
      const double base = 128 + 90 * std::sin(6.1 * u + 2.3 * v) * std::cos(4.7 * v - 1.1 * u);
      // Colourful pictures get noise of their own in each channel; neutral ones the same
      // noise in all three, so that the noise adds no colour.
      const int shared = noise.next();
      auto grain = [&] { return colour >= 0.5 ? noise.next() : shared; };
      uint8_t* p = &image.pixels[(size_t{y} * width + x) * 3];
      p[0] = clamp_sample(base + colour * 70 * std::sin(9 * u) + grain());
      p[1] = clamp_sample(base + colour * 60 * std::cos(7 * v) + grain());
      p[2] = clamp_sample(base - colour * 80 * std::sin(5 * (u + v)) + grain());
    }
  }
  return image;
}

}  // namespace

image_codec::Image photo(uint32_t width, uint32_t height, uint32_t seed) {
  return picture(width, height, seed, 1.0);
}

image_codec::Image neutral_photo(uint32_t width, uint32_t height, uint32_t seed) {
  // Colour 0.01 scales the channel terms to at most 0.7, 0.6 and 0.8 levels, and the grain is
  // shared, so the three channels nearly match.
  return picture(width, height, seed, 0.01);
}

image_codec::Image line_art(uint32_t width, uint32_t height) {
  static const uint8_t colours[4][3] = {{255, 255, 255}, {0, 0, 0}, {220, 30, 30}, {20, 60, 200}};
  image_codec::Image image{width, height, image_codec::PixelFormat::rgb8, {}};
  image.pixels.resize(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Black where (x / 23) % 3 is 0, red where (y / 37) % 4 is 1, otherwise white or blue in
      // diagonal bands 50 wide; at x = 30, y = 40 the pixel is red.
      const int c = ((x / 23) % 3 == 0) ? 1 : ((y / 37) % 4 == 1 ? 2 : ((x + y) / 50) % 2 * 3);
      for (int k = 0; k < 3; ++k) image.pixels[(size_t{y} * width + x) * 3 + k] = colours[c][k];
    }
  }
  return image;
}

std::string deflate(const std::vector<uint8_t>& bytes) {
  // compressBound gives the worst-case size; compress2 at level 6 rewrites size to the bytes
  // actually written, and the string is trimmed to it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, bytes.data(),
                static_cast<uLong>(bytes.size()), 6) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

QPDFObjectHandle flate_image(QPDF& pdf, const image_codec::Image& image, const std::string& extra) {
  const bool grey = image.format == image_codec::PixelFormat::gray8;
  QPDFObjectHandle stream = pdf.newStream(deflate(image.pixels));
  QPDFObjectHandle entries = QPDFObjectHandle::parse(
      &pdf, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                " /Height " + std::to_string(image.height) + " /BitsPerComponent 8 /ColorSpace " +
                (grey ? "/DeviceGray" : "/DeviceRGB") + " /Filter /FlateDecode " + extra + " >>");
  // newStream gives the stream its own dictionary, so the parsed entries, with extra last, are
  // copied onto it key by key.
  for (const auto& [key, value] : entries.ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

QPDFObjectHandle jpeg_image(QPDF& pdf, const std::string& jpeg, uint32_t width, uint32_t height,
                            const std::string& color_space, const std::string& extra) {
  // Width, height and colour space come from the caller, not the JPEG, so a dictionary may declare
  // a size the data does not have.
  QPDFObjectHandle stream = pdf.newStream(jpeg);
  QPDFObjectHandle entries = QPDFObjectHandle::parse(
      &pdf, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                std::to_string(height) + " /BitsPerComponent 8 /ColorSpace " + color_space +
                " /Filter /DCTDecode " + extra + " >>");
  for (const auto& [key, value] : entries.ditems()) stream.getDict().replaceKey(key, value);
  return stream;
}

std::string jpeg_bytes(const image_codec::Image& image, int quality) {
  auto encoded = image_codec::encode_jpeg(image, quality);
  if (!encoded) throw std::runtime_error(encoded.error().text());
  return std::string(encoded->begin(), encoded->end());
}

QPDFObjectHandle add_image_page(QPDF& pdf, QPDFObjectHandle image, double width, double height) {
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", image);
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  // The MediaBox is at least 1 × 1 point, even for a zero size.
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                   0, 0, std::fmax(width, 1), std::fmax(height, 1))));
  page.replaceKey("/Resources", resources);
  char content[128];
  // Scales the image's unit square to width × height at the origin, inside a saved graphics state.
  std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", width, height);
  page.replaceKey("/Contents", pdf.newStream(std::string(content)));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  return page;
}

std::string raw_data(QPDFObjectHandle stream) {
  // The raw data is the stored, still-filtered bytes, so a Flate stream comes back compressed.
  auto data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

}  // namespace tarnwick::fixtures
