// PDFs with image XObjects for the recompression tests: synthetic pictures, their Flate or JPEG
// streams and pages that draw them at a chosen size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/image_codec.h"

namespace tarnwick::fixtures {

// A smooth, colourful picture with fine noise: many colours and few hard edges.
image_codec::Image photo(uint32_t width, uint32_t height, uint32_t seed = 1);

// The same kind of picture with almost no colour (chroma well below the neutral threshold).
image_codec::Image neutral_photo(uint32_t width, uint32_t height, uint32_t seed = 1);

// Flat-colour artwork: four colours in sharp-edged stripes and blocks.
image_codec::Image line_art(uint32_t width, uint32_t height);

std::string deflate(const std::vector<uint8_t>& bytes);

// An image XObject holding the samples Flate-compressed ("DeviceGray" or "DeviceRGB" by the
// image's format, which must be gray8 or rgb8), plus `extra` dictionary entries (qpdf syntax).
QPDFObjectHandle flate_image(QPDF& pdf, const image_codec::Image& image,
                             const std::string& extra = "");

// An image XObject holding `jpeg` with "DCTDecode".
QPDFObjectHandle jpeg_image(QPDF& pdf, const std::string& jpeg, uint32_t width, uint32_t height,
                            const std::string& color_space = "/DeviceRGB",
                            const std::string& extra = "");

// JPEG bytes of an image (the codec's encoder).
std::string jpeg_bytes(const image_codec::Image& image, int quality);

// Adds a page that draws `image` as /Im0 at `width` × `height` points; returns the page.
QPDFObjectHandle add_image_page(QPDF& pdf, QPDFObjectHandle image, double width, double height);

// A stream's stored bytes.
std::string raw_data(QPDFObjectHandle stream);

}  // namespace tarnwick::fixtures
