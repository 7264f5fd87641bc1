/*
 * Walks the JPEG markers from the start-of-image marker to the first APP1 segment that opens with
 * the Exif header, stopping at the first scan or end of image. It then checks the TIFF byte order
 * and magic number and scans the first image directory for the orientation tag. Any failure on the
 * way gives upright.
 */
#include "detail/exif_orientation.h"

#include <cstring>
#include <optional>

namespace tarnwick::engine::detail {
namespace {

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA;
constexpr uint8_t kApplication1 = 0xE1;
// Markers that stand alone, without a length: TEM and the restart markers.
constexpr uint8_t kTemporary = 0x01, kFirstRestart = 0xD0, kLastRestart = 0xD7;

constexpr char kExifHeader[] = {'E', 'x', 'i', 'f', '\0', '\0'};

constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kDirectoryEntryBytes = 12;

bool stands_alone(uint8_t marker) {
  return marker == kTemporary || (marker >= kFirstRestart && marker <= kLastRestart);
}

bool starts_with_exif(std::span<const uint8_t> payload) {
  return payload.size() >= sizeof kExifHeader &&
         std::memcmp(payload.data(), kExifHeader, sizeof kExifHeader) == 0;
}

// The TIFF structure inside the first EXIF segment before the first scan; nothing without one.
std::optional<std::span<const uint8_t>> exif_tiff(std::span<const uint8_t> jpeg) {
  // The bytes must open with 0xFF 0xD8, or there is no marker walk to make.
  if (jpeg.size() < 2 || jpeg[0] != kMarkerStart || jpeg[1] != kStartOfImage) return std::nullopt;
  size_t at = 2;
  while (at + 1 < jpeg.size()) {
    if (jpeg[at] != kMarkerStart) return std::nullopt;
    const uint8_t marker = jpeg[at + 1];
    // A 0xFF after a 0xFF is padding, so the walk moves one byte on and reads the second 0xFF as
    // the start of the marker.
    if (marker == kMarkerStart) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker == kStartOfScan || marker == kEndOfImage) return std::nullopt;
    if (stands_alone(marker)) {
      at += 2;
      continue;
    }
    if (at + 4 > jpeg.size()) return std::nullopt;
    // The length is big-endian and counts its own two bytes. For example, FF E1 00 10 gives a
    // length of 16: a 14-byte payload at at+4, with the next marker at at+18.
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // The upper bound is written as a subtraction so that at+2+length cannot overflow; the check
    // before it guarantees at+4 <= size.
    if (length < 2 || length > jpeg.size() - at - 2) return std::nullopt;
    const std::span<const uint8_t> payload = jpeg.subspan(at + 4, length - 2);
    if (marker == kApplication1 && starts_with_exif(payload)) {
      // Offsets in the TIFF structure count from here, just past the six-byte header.
      return payload.subspan(sizeof kExifHeader);
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Integers of a TIFF structure in its own byte order; nothing for a read past its end.
struct TiffReader {
  std::span<const uint8_t> bytes;
  bool big_endian = false;

  std::optional<uint32_t> read(size_t at, size_t width) const {
    // Written so that at+width is never computed and so cannot wrap.
    if (at > bytes.size() || width > bytes.size() - at) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      // In little-endian order the bytes are taken last to first. For example, "II" bytes 2A 00
      // read as 0x002A = 42.
      const uint8_t byte = bytes[big_endian ? at + i : at + width - 1 - i];
      value = value << 8 | byte;
    }
    return value;
  }
  std::optional<uint32_t> u16(size_t at) const { return read(at, 2); }
  std::optional<uint32_t> u32(size_t at) const { return read(at, 4); }
};

std::optional<TiffReader> tiff_reader(std::span<const uint8_t> tiff) {
  // Eight bytes hold the byte order, the magic number and the offset of the first directory.
  if (tiff.size() < 8) return std::nullopt;
  TiffReader reader{tiff};
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    reader.big_endian = true;
  } else if (tiff[0] != 'I' || tiff[1] != 'I') {
    return std::nullopt;
  }
  if (reader.u16(2) != kTiffMagic) return std::nullopt;
  return reader;
}

// The orientation entry's value from the first image directory; only a single SHORT counts.
std::optional<uint32_t> orientation_value(const TiffReader& tiff) {
  // The offset of the first image directory, counted from the start of the TIFF structure.
  const std::optional<uint32_t> directory = tiff.u32(4);
  if (!directory) return std::nullopt;
  const std::optional<uint32_t> entries = tiff.u16(*directory);
  if (!entries) return std::nullopt;
  for (uint32_t i = 0; i < *entries; ++i) {
    // Entries follow the two-byte count at 12 bytes each; for example, directory 8 and i = 3 give
    // 8+2+36 = 46. size_t keeps a large offset from wrapping.
    const size_t entry = size_t{*directory} + 2 + size_t{i} * kDirectoryEntryBytes;
    const std::optional<uint32_t> tag = tiff.u16(entry);
    if (!tag) return std::nullopt;  // the directory runs past the segment's end
    if (*tag != kOrientationTag) continue;
    // The type sits at +2 and the count at +4; a single SHORT sits in the first two bytes of the
    // value field at +8.
    if (tiff.u16(entry + 2) != kShortType || tiff.u32(entry + 4) != 1u) return std::nullopt;
    return tiff.u16(entry + 8);
  }
  return std::nullopt;
}

}  // namespace

Orientation exif_orientation(std::span<const uint8_t> jpeg) {
  const auto tiff = exif_tiff(jpeg);
  if (!tiff) return Orientation::upright;
  const auto reader = tiff_reader(*tiff);
  if (!reader) return Orientation::upright;
  const std::optional<uint32_t> value = orientation_value(*reader);
  // Values outside 1 to 8 fall back to upright. The cast turns EXIF value n into the Orientation
  // whose underlying value is n.
  if (!value || *value < 1 || *value > 8) return Orientation::upright;
  return static_cast<Orientation>(*value);
}

}  // namespace tarnwick::engine::detail
