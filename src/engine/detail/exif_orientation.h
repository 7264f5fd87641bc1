// Reading a photograph's EXIF orientation from its JPEG bytes: the APP1 "Exif" segment and, in
// its TIFF structure, the orientation entry of the first image directory.
//
// A parser of its own (no library reads EXIF here) that trusts nothing in the bytes: every
// offset is checked against the segment's end, only one directory is read (its link to the
// next is never followed) and the marker walk advances on every step, so any input ends in
// time proportional to its length. Pure function; safe on any thread.
#pragma once

#include <cstdint>
#include <span>

#include "engine/image_codec.h"

namespace tarnwick::engine::detail {

using image_codec::Orientation;

// The orientation the first APP1 segment that starts "Exif\0\0" gives, looked for among the
// segments before the image data; upright when there is none, when the segment is damaged, or
// when its orientation entry is not one SHORT from 1 to 8.
Orientation exif_orientation(std::span<const uint8_t> jpeg);

}  // namespace tarnwick::engine::detail
