#include "detail/image_qualification.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include "detail/dictionary_entries.h"

namespace tarnwick::engine::detail {
namespace {

using image_codec::Image;
using image_codec::ImageSize;
using image_codec::PixelFormat;

// A direct integer entry from 1 to 2^32 - 1.
std::optional<uint32_t> direct_dimension(QPDFObjectHandle dict, const std::string& key) {
  QPDFObjectHandle value = dict.getKey(key);
  if (value.isIndirect() || !value.isInteger()) return std::nullopt;
  const long long number = value.getIntValue();
  if (number <= 0 || number > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(number);
}

// Only an integer within 0..2^32 - 1 says anything; everything else is taken as 8.
bool eight_bits_per_component(QPDFObjectHandle dict) {
  QPDFObjectHandle value = dict.getKey("/BitsPerComponent");
  if (!value.isInteger()) return true;
  const long long bits = value.getIntValue();
  return bits < 0 || bits > UINT32_MAX || bits == 8;
}

bool only_filter_is(const std::vector<std::string>& filters, const char* name) {
  return filters.size() == 1 && filters[0] == name;
}

// The parameters of a stream's only filter, paired the way PDF readers pair them: a filter
// name with a dictionary, a filter array with an array of the same length. Anything else gives
// no parameters.
QPDFObjectHandle only_filter_parameters(QPDFObjectHandle dict) {
  QPDFObjectHandle parameters = dict.getKey("/DecodeParms");
  if (!dict.getKey("/Filter").isArray()) return parameters;
  if (!parameters.isArray() || parameters.getArrayNItems() != 1) {
    return QPDFObjectHandle::newNull();
  }
  return parameters.getArrayItem(0);
}

// A "ColorTransform" entry overrides what the JPEG's own markers say, as PDF readers take it:
// 0 means the samples were stored untransformed (RGB, CMYK), any other integer that they were
// transformed (YCbCr, YCCK). Without one, the file's own markers decide.
image_codec::JpegTransform colour_transform(QPDFObjectHandle dict) {
  QPDFObjectHandle parameters = only_filter_parameters(dict);
  if (!parameters.isDictionary()) return image_codec::JpegTransform::as_file_says;
  QPDFObjectHandle transform = parameters.getKey("/ColorTransform");
  if (!transform.isInteger()) return image_codec::JpegTransform::as_file_says;
  return transform.getIntValue() == 0 ? image_codec::JpegTransform::none
                                      : image_codec::JpegTransform::ycc;
}

std::span<const uint8_t> bytes_of(const std::shared_ptr<Buffer>& buffer) {
  if (!buffer) return {};
  return {buffer->getBuffer(), buffer->getSize()};
}

std::optional<DecodedImage> decode_jpeg_bytes(const StoredImage& stored, const NeededSize& needed) {
  const std::span<const uint8_t> bytes = bytes_of(stored.bytes);
  auto header = image_codec::jpeg_info(bytes);
  if (!header) {
    // Not a JPEG after all; the codec still recognises what the bytes are.
    auto image = image_codec::decode(bytes);
    if (!image) return std::nullopt;
    const ImageSize size{image->width, image->height};
    return DecodedImage{std::move(*image), size};
  }
  // A "Decode" array changes what a CMYK image's samples mean in ways the RGB result cannot
  // carry, so such images are left as they are.
  if (header->components == 4 && stored.has_decode) return std::nullopt;
  const std::optional<ImageSize> wanted = needed ? needed(header->size) : std::nullopt;
  auto image =
      image_codec::decode_jpeg_at_least(bytes, wanted.value_or(header->size), stored.transform);
  if (!image) return std::nullopt;
  return DecodedImage{std::move(*image), header->size};
}

// Collects decoded samples straight into the image, refusing more than the image can hold so
// that a stream inflating far beyond its declared size stops early.
class SampleSink : public Pipeline {
 public:
  explicit SampleSink(std::vector<uint8_t>& samples)
      : Pipeline("image samples", nullptr), samples_(samples) {}
  void write(unsigned char const* data, size_t length) override {
    if (length > samples_.capacity() - samples_.size()) {
      overflowed_ = true;
      throw std::length_error("image samples exceed the declared size");
    }
    samples_.insert(samples_.end(), data, data + length);
  }
  void finish() override {}
  bool overflowed() const { return overflowed_; }

 private:
  std::vector<uint8_t>& samples_;
  bool overflowed_ = false;
};

uint64_t sample_bytes(ImageSize size, PixelFormat format) {
  return uint64_t{size.width} * size.height * image_codec::channels(format);
}

// The samples of `stream`, decoded by the object model with the stream's own filter chain.
std::optional<Image> flate_samples(QPDFObjectHandle stream, ImageSize size, PixelFormat format) {
  const uint64_t expected = sample_bytes(size, format);
  if (expected > image_codec::kDecodeLimitBytes) return std::nullopt;
  Image image{size.width, size.height, format, {}};
  image.pixels.reserve(expected);
  SampleSink sink(image.pixels);
  const bool piped = stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true);
  if (!piped || sink.overflowed() || image.pixels.size() != expected) return std::nullopt;
  return image;
}

// The stored bytes under a reader of their own, with the copied "Filter" and "DecodeParms", so
// that the object model's decoding applies without the document.
std::optional<Image> decode_flate_bytes(const StoredImage& stored) {
  auto reader = QPDF::create();
  reader->setSuppressWarnings(true);
  reader->emptyPDF();
  QPDFObjectHandle stream = reader->newStream();
  stream.replaceStreamData(stored.bytes ? stored.bytes : std::make_shared<Buffer>(),
                           QPDFObjectHandle::parse(stored.filter),
                           stored.parameters ? QPDFObjectHandle::parse(*stored.parameters)
                                             : QPDFObjectHandle::newNull());
  return flate_samples(stream, stored.size, stored.format);
}

std::optional<DecodedImage> decode_stored(StoredImage& stored, const NeededSize& needed) {
  if (stored.coding == StoredImage::Coding::jpeg) return decode_jpeg_bytes(stored, needed);
  std::optional<Image> samples =
      stored.decoded_here ? std::move(stored.samples) : decode_flate_bytes(stored);
  if (!samples) return std::nullopt;
  return DecodedImage{std::move(*samples), stored.size};
}

std::optional<StoredImage> read_jpeg(QPDFObjectHandle stream) {
  StoredImage stored;
  stored.coding = StoredImage::Coding::jpeg;
  stored.bytes = stream.getRawStreamData();
  stored.transform = colour_transform(stream.getDict());
  stored.has_decode = stream.getDict().hasKey("/Decode");
  return stored;
}

// A copy of filter parameters may hold this many objects and nest this deep: far above real
// parameters (a handful of numbers), low enough that references to one shared object, nested
// again and again, cannot make a copy that doubles with every level.
constexpr size_t kMostParameterObjects = 1024;
constexpr int kDeepestParameters = 32;

// Appends `object` as text with every reference inside it replaced by what it names, so that it
// parses without the document. False for a stream among them, or past the limits above.
bool append_resolved(QPDFObjectHandle object, int depth, size_t& budget, std::string& text) {
  if (depth > kDeepestParameters || budget == 0) return false;
  --budget;
  if (object.isStream()) return false;
  if (object.isArray()) {
    text += "[ ";
    for (QPDFObjectHandle item : object.aitems()) {
      if (!append_resolved(item, depth + 1, budget, text)) return false;
      text += ' ';
    }
    text += ']';
  } else if (object.isDictionary()) {
    text += "<< ";
    for (const auto& [key, value] : object.getDictAsMap()) {
      text += QPDFObjectHandle::newName(key).unparse() + ' ';
      if (!append_resolved(value, depth + 1, budget, text)) return false;
      text += ' ';
    }
    text += ">>";
  } else {
    text += object.unparseResolved();
  }
  return true;
}

std::optional<std::string> resolved_text(QPDFObjectHandle object) {
  try {
    std::string text;
    size_t budget = kMostParameterObjects;
    if (!append_resolved(object, 0, budget, text)) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

// With `detach` the bytes are copied for a decode elsewhere; without, the samples are decoded
// here at once.
std::optional<StoredImage> read_flate(QPDFObjectHandle stream, ImageSize size, bool detach) {
  QPDFObjectHandle dict = stream.getDict();
  const std::optional<std::string> colour_space = dict_name(dict, "/ColorSpace");
  StoredImage stored;
  stored.coding = StoredImage::Coding::flate;
  stored.size = size;
  if (colour_space == "DeviceGray") {
    stored.format = PixelFormat::gray8;
  } else if (colour_space == "DeviceRGB") {
    stored.format = PixelFormat::rgb8;
  } else {
    return std::nullopt;
  }
  if (sample_bytes(size, stored.format) > image_codec::kDecodeLimitBytes) return std::nullopt;
  if (detach) {
    stored.filter = dict.getKey("/Filter").unparse();
    QPDFObjectHandle parameters = dict.getKey("/DecodeParms");
    if (!parameters.isNull()) stored.parameters = resolved_text(parameters);
    if (parameters.isNull() || stored.parameters) {
      stored.bytes = stream.getRawStreamData();
      return stored;
    }
    // Parameters that cannot be copied out whole are read where they are.
  }
  stored.samples = flate_samples(stream, size, stored.format);
  stored.decoded_here = true;
  return stored;
}

std::optional<StoredImage> read_qualified(QPDFObjectHandle stream, bool detach) {
  if (!stream.isStream()) return std::nullopt;
  QPDFObjectHandle dict = stream.getDict();
  const auto width = direct_dimension(dict, "/Width");
  const auto height = direct_dimension(dict, "/Height");
  if (!width || !height || !eight_bits_per_component(dict)) return std::nullopt;
  // A mask entry stops qualification whatever its value, also null or a missing object.
  if (engine::detail::has_entry(dict, "/SMask") || engine::detail::has_entry(dict, "/Mask")) {
    return std::nullopt;
  }
  const std::vector<std::string> filters = dict_names(dict).value_or(std::vector<std::string>{});
  if (only_filter_is(filters, "DCTDecode")) return read_jpeg(stream);
  // A stream without filters has no decoded content to take samples from here.
  if (!only_filter_is(filters, "FlateDecode")) return std::nullopt;
  return read_flate(stream, {*width, *height}, detach);
}

struct ThumbnailPixels {
  Image rgb;
  size_t count() const { return size_t{rgb.width} * rgb.height; }
  const uint8_t* at(size_t i) const { return rgb.pixels.data() + 3 * i; }
};

ThumbnailPixels rgb_thumbnail(const Image& image, uint32_t side) {
  return {image_codec::to_rgb8(image_codec::thumbnail(image, {side, side}))};
}

int quantised_colour(const uint8_t* p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3; }

bool is_edge(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) >= 151;
}

int luma(const uint8_t* p) { return (54 * p[0] + 183 * p[1] + 19 * p[2]) >> 8; }

int chroma(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

// 0 up to 44, a stretch of 45..210 over the whole range, 255 from 211 on.
const std::array<uint8_t, 256>& black_white_levels() {
  static const std::array<uint8_t, 256> levels = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
      table[v] = v <= 44 ? 0 : v >= 211 ? 255 : static_cast<uint8_t>(v * 255 / 210);
    }
    return table;
  }();
  return levels;
}

}  // namespace

std::optional<std::vector<std::string>> dict_names(QPDFObjectHandle dict) {
  try {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isIndirect()) return std::nullopt;
    if (filter.isName()) return std::vector<std::string>{filter.getName().substr(1)};
    if (!filter.isArray()) return std::nullopt;
    std::vector<std::string> names;
    for (QPDFObjectHandle item : filter.aitems()) {
      if (item.isIndirect() || !item.isName()) return std::nullopt;
      names.push_back(item.getName().substr(1));
    }
    return names;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> dict_name(QPDFObjectHandle dict, const std::string& key) {
  try {
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect() || !value.isName()) return std::nullopt;
    return value.getName().substr(1);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<StoredImage> read_supported_image(QPDFObjectHandle stream) {
  try {
    return read_qualified(stream, true);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<DecodedImage> decode_stored_image(StoredImage stored, const NeededSize& needed) {
  try {
    return decode_stored(stored, needed);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<DecodedImage> decode_supported_image(QPDFObjectHandle stream,
                                                   const NeededSize& needed) {
  try {
    std::optional<StoredImage> stored = read_qualified(stream, false);
    if (!stored) return std::nullopt;
    return decode_stored(*stored, needed);
  } catch (...) {
    return std::nullopt;
  }
}

bool looks_like_graphic(const Image& image) {
  const ThumbnailPixels thumb = rgb_thumbnail(image, 320);
  if (thumb.count() == 0) return true;
  std::bitset<32768> seen;
  size_t colours = 0;
  uint64_t pairs = 0, edges = 0;
  const size_t width = thumb.rgb.width;
  for (size_t i = 0; i < thumb.count(); ++i) {
    const uint8_t* p = thumb.at(i);
    const int colour = quantised_colour(p);
    if (!seen[colour]) {
      seen[colour] = true;
      ++colours;
    }
    if (i % width != 0) {
      ++pairs;
      edges += is_edge(p, p - 3);
    }
    if (i >= width) {
      ++pairs;
      edges += is_edge(p, p - 3 * width);
    }
  }
  const double ratio = double(edges) / double(std::max<uint64_t>(pairs, 1));
  return colours < 97 || (colours < 769 && ratio > 0.12);
}

ReducedImage reduce_neutral_image(Image image, bool auto_grayscale, bool auto_black_white) {
  if (!auto_grayscale && !auto_black_white) return {std::move(image), Reduction::none};
  const ThumbnailPixels thumb = rgb_thumbnail(image, 256);
  const double n = double(std::max(thumb.rgb.width, 1u)) * double(std::max(thumb.rgb.height, 1u));
  uint64_t midtones = 0;
  double chroma_sum = 0;
  for (size_t i = 0; i < thumb.count(); ++i) {
    const uint8_t* p = thumb.at(i);
    const int y = luma(p);
    midtones += y >= 45 && y <= 209;
    chroma_sum += chroma(p);
  }
  if (!(chroma_sum / n < 7.0)) return {std::move(image), Reduction::none};
  if (auto_black_white && double(midtones) / n < 0.12) {
    Image grey = image_codec::to_gray8(std::move(image));
    const auto& levels = black_white_levels();
    for (uint8_t& v : grey.pixels) v = levels[v];
    return {std::move(grey), Reduction::black_white};
  }
  if (auto_grayscale) return {image_codec::to_gray8(std::move(image)), Reduction::grayscale};
  return {std::move(image), Reduction::none};
}

}  // namespace tarnwick::engine::detail
