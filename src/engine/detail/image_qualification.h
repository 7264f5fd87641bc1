// Which image streams the engine may decode and re-encode, decoding them, and the two
// judgements made on every decoded image: is it flat artwork, and is it nearly without colour.
//
// Functions keep no state and never change the streams they read; callers own the documents,
// which are not shared between threads. Nothing here reports an error: a stream that does not
// qualify, or whose bytes do not decode, yields no image.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/image_codec.h"

namespace tarnwick::engine::detail {

// The filter names of a stream dictionary's "Filter" entry, stored directly: a name gives one,
// an array of names gives them in order; anything else gives nothing.
std::optional<std::vector<std::string>> dict_names(QPDFObjectHandle dict);

// The name bytes (without the slash) of a directly stored name entry; nothing otherwise.
std::optional<std::string> dict_name(QPDFObjectHandle dict, const std::string& key);

struct DecodedImage {
  image_codec::Image image;          // possibly decoded at a reduced scale (see `needed`)
  image_codec::ImageSize full_size;  // the image's own size before any reduced-scale decoding
};

// Called with an image's full size; returns the smallest size the caller will need, or nothing
// for the full size. Lets a JPEG be decoded at a reduced DCT scale that still covers it.
using NeededSize = std::function<std::optional<image_codec::ImageSize>(image_codec::ImageSize)>;

// What decoding a qualifying image needs, copied out of its document: it refers to nothing in
// the document, so any thread may decode it while the document's owner goes on.
struct StoredImage {
  enum class Coding { jpeg, flate };
  Coding coding = Coding::jpeg;
  // The stream's stored (still encoded) content, as the object model handed it out: a copy
  // that nothing else refers to.
  std::shared_ptr<Buffer> bytes;
  // jpeg: the "ColorTransform" of its filter parameters, and whether a "Decode" entry is there.
  image_codec::JpegTransform transform = image_codec::JpegTransform::as_file_says;
  bool has_decode = false;
  // flate: the samples' layout and size, and the "Filter" and "DecodeParms" entries as text
  // (every reference inside them resolved), which a private reader decodes exactly as the
  // document's would.
  image_codec::PixelFormat format = image_codec::PixelFormat::gray8;
  image_codec::ImageSize size{};
  std::string filter;
  std::optional<std::string> parameters;
  // Set instead when the parameters cannot be copied (a stream among them, or references
  // nested beyond any real parameters): decoded by the document's owner, `decoded_here` then
  // true, and `samples` empty when they did not decode.
  std::optional<image_codec::Image> samples;
  bool decoded_here = false;
};

// The stored image of a stream that qualifies (the checks of decode_supported_image that need
// the document); nothing otherwise. A stream decoded here (StoredImage::decoded_here) is
// returned even when its samples did not decode, so that its decoding counts as work done.
// Never throws.
std::optional<StoredImage> read_supported_image(QPDFObjectHandle stream);

// Decodes what read_supported_image copied; nothing when the bytes do not decode. Touches no
// document; never throws.
std::optional<DecodedImage> decode_stored_image(StoredImage stored, const NeededSize& needed = {});

// The image of a stream that qualifies: direct integer "Width" and "Height" above 0,
// "BitsPerComponent" 8 (or not an integer within 0..2^32-1), no "SMask" or "Mask" entry
// (whatever its value, null included), and either the single filter "DCTDecode" (bytes decoded
// by the codec whatever the "ColorSpace", with the colour transform its "DecodeParms"
// "ColorTransform" names, if any: 0 for RGB or CMYK samples, another integer for YCbCr or YCCK;
// JPEGs only may be reduced by `needed`) or the single filter "FlateDecode" with "ColorSpace"
// DeviceGray or DeviceRGB and exactly width x height x components decoded bytes. Never throws.
std::optional<DecodedImage> decode_supported_image(QPDFObjectHandle stream,
                                                   const NeededSize& needed = {});

// True for flat artwork: a thumbnail fitting 320 x 320 has fewer than 97 colours (five bits a
// channel), or fewer than 769 with more than 12 % of its neighbour pairs differing by 151 or
// more (sum over the channels).
bool looks_like_graphic(const image_codec::Image& image);

enum class Reduction { none, grayscale, black_white };

struct ReducedImage {
  image_codec::Image image;
  Reduction made = Reduction::none;
};

// For an image whose 256 x 256 thumbnail has a mean chroma below 7: its black-and-white form
// when `auto_black_white` is on and fewer than 12 % of the thumbnail's pixels are midtones
// (luma 45..209), else its grey form when `auto_grayscale` is on. Otherwise the image as given.
ReducedImage reduce_neutral_image(image_codec::Image image, bool auto_grayscale,
                                  bool auto_black_white);

}  // namespace tarnwick::engine::detail
