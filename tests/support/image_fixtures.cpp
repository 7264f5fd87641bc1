/*
 * Generates image and PDF test inputs. It makes synthetic pixel patterns, and encodes JPEG and PNG
 * files in memory through libjpeg and libpng, with options that select unusual encodings. It also
 * edits finished files byte by byte: resizing the frame header, splicing in an Exif segment, or
 * damaging them at random. qpdf is used to build image pages. exif_tiff and with_exif combine to
 * place a TIFF directory in a JPEG, and stored_as gives the pixels a file with a given orientation
 * value must store to display as a given image. render_first_page rasterises a PDF with pdftoppm
 * and reads its PPM output back for comparison.
 */
#include "support/image_fixtures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick::fixtures {

image_codec::Image photo_like(uint32_t width, uint32_t height) {
  return make_image(width, height, image_codec::PixelFormat::rgb8, [&](uint32_t x, uint32_t y) {
    const double u = double(x) / width, v = double(y) / height;
    // A sine ring centred at (0.4, 0.6) of the frame modulates green, over gradients in all
    // channels; every sample stays within 30 to 220.
    const double ring = 0.5 + 0.5 * std::sin(20 * std::hypot(u - 0.4, v - 0.6));
    return std::vector<uint8_t>{static_cast<uint8_t>(40 + 180 * u),
                                static_cast<uint8_t>(30 + 150 * v * ring),
                                static_cast<uint8_t>(200 - 120 * u * v)};
  });
}

std::string jpeg_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& samples,
                      const JpegOptions& options) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error manager is libjpeg's standard one, whose default error_exit ends the process instead
  // of returning.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buffer during compression; it is copied out and released with
  // std::free at the end.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  const bool four = options.colour == JpegColour::cmyk || options.colour == JpegColour::ycck;
  const bool grey = options.colour == JpegColour::grey;
  // Grey input has 1 component, cmyk and ycck have 4, and every other choice has 3 RGB samples per
  // pixel.
  info.input_components = grey ? 1 : four ? 4 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
  // Defaults must follow in_color_space, because jpeg_set_defaults picks the stored colour space
  // from it; the two calls after it override that choice.
  jpeg_set_defaults(&info);
  if (options.colour == JpegColour::rgb) jpeg_set_colorspace(&info, JCS_RGB);
  if (options.colour == JpegColour::ycck) jpeg_set_colorspace(&info, JCS_YCCK);
  // TRUE limits the quantisation values to the baseline range.
  jpeg_set_quality(&info, options.quality, TRUE);
  info.write_Adobe_marker = options.adobe_marker;
  if (options.colour == JpegColour::ycbcr) {
    // Only luma sampling changes, against the chroma factor of 1 that jpeg_set_defaults sets; for
    // example, 2 and 2 give 4:2:0.
    info.comp_info[0].h_samp_factor = options.luma_across;
    info.comp_info[0].v_samp_factor = options.luma_down;
  }
  if (options.jfif_marker_for_rgb) info.write_JFIF_header = TRUE;
  if (options.progressive) jpeg_simple_progression(&info);
  info.optimize_coding = options.optimised_tables;
  info.arith_code = options.arithmetic;
  // Component, Ss, Se, Ah, Al per scan; the DC scan interleaves every component.
  static const jpeg_scan_info grey_scans[] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
  static const jpeg_scan_info colour_scans[] = {{3, {0, 1, 2}, 0, 0, 0, 0},
                                                {1, {0}, 1, 63, 0, 0},
                                                {1, {1}, 1, 63, 0, 0},
                                                {1, {2}, 1, 63, 0, 0}};
  // Replaces the jpeg_simple_progression script with one interleaved DC scan plus one full AC scan
  // per component: 2 scans for grey and 4 for colour.
  if (options.progressive && options.fewest_scans) {
    info.scan_info = grey ? grey_scans : colour_scans;
    info.num_scans = grey ? 2 : 4;
  }
  jpeg_start_compress(&info, TRUE);
  // samples must hold height rows of width times components bytes; for example, a 4-pixel RGB row
  // takes 12 bytes.
  const size_t stride = size_t{width} * info.input_components;
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The bytes are copied out before the libjpeg buffer is released.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

std::string with_jpeg_size(std::string jpeg, uint16_t width, uint16_t height) {
  size_t sof = std::string::npos;
  // Takes the earliest of the baseline, progressive and two arithmetic frame markers found in the
  // stream.
  for (const char* marker : {"\xFF\xC0", "\xFF\xC2", "\xFF\xC9", "\xFF\xCA"}) {
    sof = std::min(sof, jpeg.find(marker));
  }
  // After the two marker bytes come a 2-byte length and a 1-byte precision, so height sits at +5
  // and +6 and width at +7 and +8, both big-endian.
  jpeg[sof + 5] = char(height >> 8);
  jpeg[sof + 6] = char(height & 0xFF);
  jpeg[sof + 7] = char(width >> 8);
  jpeg[sof + 8] = char(width & 0xFF);
  return jpeg;
}

std::string randomly_damaged(const std::string& file, uint32_t& seed, int most_flips, bool cut) {
  // A linear congruential step written back through seed, so the caller's seed advances and each
  // call gives different but repeatable damage.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  std::string damaged = file;
  // Between 1 and most_flips bytes are overwritten, each at a random position and with the low
  // byte of the next value; positions may repeat.
  const int flips = 1 + static_cast<int>(next() % most_flips);
  for (int i = 0; i < flips; ++i) damaged[next() % damaged.size()] = static_cast<char>(next());
  // Cutting keeps a random prefix that is shorter than the file and may be empty.
  if (cut) damaged.resize(next() % damaged.size());
  return damaged;
}

namespace {
void append_bytes(png_structp png, png_bytep data, size_t length) {
  // libpng's write callback: the io pointer is the std::string passed to png_set_write_fn, so the
  // output builds up in memory.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void flush_nothing(png_structp) {}
}  // namespace

std::string png_file(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows,
                     const PngOptions& options) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // On a libpng error, control comes back here through longjmp and the fixture throws.
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png fixture failed");
  png_set_write_fn(png, &bytes, append_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, options.bit_depth, options.colour_type,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!options.palette.empty()) {
    // The palette is packed RGB bytes, three per entry, so 12 bytes give 4 entries.
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(options.palette.data()),
                 static_cast<int>(options.palette.size() / 3));
  }
  if (!options.transparency.empty()) {
    if (options.colour_type == PNG_COLOR_TYPE_PALETTE) {
      // For palette images the bytes are alpha values, one per palette entry.
      png_set_tRNS(png, info, options.transparency.data(),
                   static_cast<int>(options.transparency.size()), nullptr);
    } else {
      // Otherwise the bytes give the single transparent colour: the first byte as the grey level,
      // and with three or more bytes also red, green and blue.
      png_color_16 colour{};
      colour.gray = options.transparency[0];
      if (options.transparency.size() >= 3) {
        colour.red = options.transparency[0];
        colour.green = options.transparency[1];
        colour.blue = options.transparency[2];
      }
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  png_write_info(png, info);
  // Row length is inferred from the buffer size, so rows must hold exactly height rows of equal
  // length.
  const size_t stride = rows.size() / height;
  std::vector<png_bytep> pointers(height);
  for (uint32_t y = 0; y < height; ++y) {
    pointers[y] = const_cast<png_bytep>(rows.data() + y * stride);
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

QPDFObjectHandle image_stream(QPDF& pdf, const std::string& bytes, uint32_t width, uint32_t height,
                              const std::string& extra) {
  // The bytes become the stream data with no filter set here; extra can add /Filter, /ColorSpace
  // and similar keys.
  QPDFObjectHandle image = pdf.newStream(bytes);
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  // extra is parsed as a dictionary, and its keys override the entries set above, including
  // /BitsPerComponent 8.
  QPDFObjectHandle entries = QPDFObjectHandle::parse(extra);
  for (const auto& key : entries.getKeys()) dict.replaceKey(key, entries.getKey(key));
  return image;
}

QPDFObjectHandle add_image_page(QPDF& pdf, QPDFObjectHandle image, double width, double height) {
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox",
                  QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", image);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream("q " + std::to_string(width) + " 0 0 " +
                                             std::to_string(height) + " 0 0 cm /Im0 Do Q"));
  // false appends the page after any existing pages.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  return page;
}

namespace {

void put_integer(std::string& out, uint32_t value, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; ++i) {
    // Big-endian writes the most significant byte first; for example, 42 in 2 bytes gives 00 2A
    // for MM and 2A 00 for II.
    const int shift = 8 * (big_endian ? bytes - 1 - i : i);
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

}  // namespace

std::string exif_tiff(const std::vector<TiffEntry>& entries, bool big_endian, uint16_t declared) {
  std::string tiff = big_endian ? "MM" : "II";
  put_integer(tiff, 42, 2, big_endian);
  put_integer(tiff, 8, 4, big_endian);  // the first directory follows the header
  // When non-zero, declared replaces the entry count, so the directory can claim more or fewer
  // entries than it holds.
  put_integer(tiff, declared != 0 ? declared : static_cast<uint32_t>(entries.size()), 2,
              big_endian);
  for (const TiffEntry& entry : entries) {
    put_integer(tiff, entry.tag, 2, big_endian);
    put_integer(tiff, entry.type, 2, big_endian);
    put_integer(tiff, entry.count, 4, big_endian);
    // Type 3 (SHORT) values sit in the first two bytes of the 4-byte value field, with two zero
    // bytes after; other types write all 4 bytes.
    if (entry.type == 3) {
      put_integer(tiff, entry.value, 2, big_endian);
      put_integer(tiff, 0, 2, big_endian);
    } else {
      put_integer(tiff, entry.value, 4, big_endian);
    }
  }
  put_integer(tiff, 0, 4, big_endian);  // no next directory
  return tiff;
}

std::string with_exif(const std::string& jpeg, const std::string& tiff) {
  // The Exif identifier and two null bytes come before the TIFF data.
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  // The APP1 length counts its own two bytes but not the marker.
  put_integer(segment, static_cast<uint32_t>(payload.size() + 2), 2, true);
  // Inserted right after the 2-byte SOI marker, so it becomes the first segment.
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

image_codec::Image stored_as(const image_codec::Image& shown, int value) {
  // Values 5 to 8 swap the axes, so a 4×2 shown image is stored as 2×4.
  const bool quarter = value >= 5;
  const uint32_t width = quarter ? shown.height : shown.width;
  const uint32_t height = quarter ? shown.width : shown.height;
  const int channels = image_codec::channels(shown.format);
  return make_image(width, height, shown.format, [&](uint32_t sx, uint32_t sy) {
    // Where stored pixel (sx, sy) is seen: 2 and 4 mirror the columns and rows, 3 both; from 5
    // on the 0th row is seen as the left (5, 8) or right (6, 7) side and the 0th column as the
    // top (5, 6) or bottom (7, 8).
    uint32_t x = sx, y = sy;
    switch (value) {
      case 2:
        x = width - 1 - sx;
        break;
      case 3:
        x = width - 1 - sx;
        y = height - 1 - sy;
        break;
      case 4:
        y = height - 1 - sy;
        break;
      case 5:
        x = sy;
        y = sx;
        break;
      case 6:
        x = height - 1 - sy;
        y = sx;
        break;
      case 7:
        x = height - 1 - sy;
        y = width - 1 - sx;
        break;
      case 8:
        x = sy;
        y = width - 1 - sx;
        break;
      default:
        break;
    }
    // (x, y) is in shown coordinates, so the shown width is the row stride. Values outside 2 to 8
    // copy pixels unchanged. For example, with value 6 and a 4×2 shown image, stored (0, 0) takes
    // shown (3, 0), the top-right pixel.
    const uint8_t* pixel = shown.pixels.data() + (size_t{y} * shown.width + x) * channels;
    return std::vector<uint8_t>(pixel, pixel + channels);
  });
}

image_codec::Image render_first_page(const std::filesystem::path& pdf, int dpi) {
  TempFolder folder;
  const auto prefix = folder / "page";
  // Renders only page 1, at dpi pixels per inch; -singlefile makes the output name page.ppm with
  // no page-number suffix.
  auto run = run_program("/usr/bin/pdftoppm", {"-r", std::to_string(dpi), "-singlefile", "-f", "1",
                                               "-l", "1", pdf.string(), prefix.string()});
  if (run.status != 0) throw std::runtime_error("pdftoppm failed: " + run.err);
  const std::string ppm = slurp(folder / "page.ppm");
  // P6, width, height, maxval 255, one whitespace byte, then the samples.
  size_t at = 0;
  // Skips any non-digits, then reads one decimal number.
  auto next_number = [&] {
    while (at < ppm.size() && !std::isdigit(static_cast<unsigned char>(ppm[at]))) ++at;
    size_t value = 0;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at]))) {
      value = value * 10 + (ppm[at++] - '0');
    }
    return value;
  };
  // Starting past the 2-byte magic keeps the 6 of P6 from being read as the width.
  at = 2;
  const auto width = static_cast<uint32_t>(next_number());
  const auto height = static_cast<uint32_t>(next_number());
  // Reads and discards maxval.
  next_number();
  // Skips the single whitespace byte after maxval; the samples start here.
  ++at;
  image_codec::Image image{width, height, image_codec::PixelFormat::rgb8, {}};
  image.pixels.assign(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
  // Each pixel must have 3 bytes; any other length, such as 2-byte samples or trailing data,
  // throws.
  if (image.pixels.size() != size_t{width} * height * 3) throw std::runtime_error("bad ppm");
  return image;
}

}  // namespace tarnwick::fixtures
