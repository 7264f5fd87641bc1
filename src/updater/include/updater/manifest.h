// The update description the update host serves, how it is read and checked, and the names the
// updater derives from it. Pure functions on values: thread-safe, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarnwick::updater {

// The platform the installers are built for, as the update host names it.
inline constexpr std::string_view kPlatformKey = "macos-x86_64";
// The installer's file extension, as the update host serves it.
inline constexpr std::string_view kInstallerExtension = "dmg";
inline constexpr std::string_view kInstallerPrefix = "Tarnwick-update-";

// One release. JSON keys are the field names, except `published_at` ("publishedAt").
struct UpdateManifest {
  uint32_t schema = 0;
  std::string version;
  std::string platform;
  std::string url;
  std::string sha256;
  uint64_t bytes = 0;
  std::string published_at;

  bool operator==(const UpdateManifest&) const = default;
};

// The payload of the event "update-download-progress".
struct UpdateDownloadProgress {
  uint64_t downloaded = 0;
  uint64_t total = 0;
  // downloaded / total * 100, capped at 100, not rounded.
  double percent = 0;
};

// Reads a manifest from the body of the host's response. Accepted: an object with all seven
// keys (matched exactly; unknown keys ignored; no key repeated, at any depth), or an array of
// exactly seven values in field order; numbers whole, not negative, without fraction or
// exponent and within the field's range; nothing but white space after the value.
// Error: "Failed to read JSON: {message}", where the message names the problem (the key, for a
// missing or repeated key or a value of the wrong kind) and ends with " at line {l} column {c}".
Result<UpdateManifest> read_manifest_body(std::string_view body);

// Reads a manifest from an already parsed JSON value (a command argument) by the same rules,
// except the two that only text can break (repeated keys, trailing content).
// Error: the message naming the problem, without a position.
Result<UpdateManifest> manifest_from_json(const nlohmann::json& value);

// The seven keys in field order; `schema` and `bytes` as numbers, the rest as strings.
nlohmann::ordered_json manifest_json(const UpdateManifest& manifest);

// True exactly when `schema` is 1, `platform` is kPlatformKey, `sha256` is 64 hexadecimal
// digits of either case, and `url` begins with `download_base` and has no dot segment
// (`has_dot_segment`): resolving the address would otherwise fetch from outside the base.
// Version, size and release time are not looked at.
bool valid_update_manifest(const UpdateManifest& manifest, std::string_view download_base);

// True when the address's path (before any "?" or "#") has a "." or ".." segment, also written
// with percent escapes ("%2e%2E", ".%2e") or between escaped or backward slashes ("%2f", "%5c",
// "\\"): what resolving the address would step through or out of. Dots inside a name
// ("v1..2", "x..dmg") are not a segment of their own.
bool has_dot_segment(std::string_view url);

UpdateDownloadProgress download_progress(uint64_t downloaded, uint64_t total);
nlohmann::ordered_json progress_json(const UpdateDownloadProgress& progress);

// The version with every character other than an ASCII letter or digit, "-" and "." replaced by
// one "_" (a character of several UTF-8 bytes becomes one "_").
std::string file_safe_version(std::string_view version);

// "Tarnwick-update-{file_safe_version}.dmg".
std::string installer_name(std::string_view version);

}  // namespace tarnwick::updater
