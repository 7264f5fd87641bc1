/*
 * Turns an update manifest into an UpdateManifest, either from network text through the strict
 * JSON reader or from an already parsed value; both paths go through convert. Fields::of finds the
 * seven values by array position or object key, and read_field then pulls each one in field order,
 * stopping at the first problem. A Source holding the parsed text lets each error end with a line
 * and column, while an empty Source adds none. The file also checks manifests against the download
 * base, finds dot segments after undoing escapes and backslashes, computes download progress and
 * builds installer file names.
 */
#include "updater/manifest.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "detail/strict_json.h"

namespace tarnwick::updater {
namespace {

using nlohmann::json;

constexpr std::size_t kFieldCount = 7;
constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "schema", "version", "platform", "url", "sha256", "bytes", "publishedAt"};
enum Field : std::size_t { kSchema, kVersion, kPlatform, kUrl, kSha256, kBytes, kPublishedAt };

// Where a manifest came from: text read by the strict reader (problems carry a position), or
// an already parsed value (they do not).
struct Source {
  // Null for a value that was already parsed, which makes both suffixes empty.
  const updater::detail::StrictJson* parsed = nullptr;
  std::string_view text;

  std::string at_end() const {
    return parsed == nullptr ? std::string() : updater::detail::position_suffix(text, parsed->end);
  }

  std::string at_field(std::size_t index) const {
    if (parsed == nullptr) return {};
    // Falls back to the end of the whole value when the field has no recorded end, as for an array
    // index past its elements or a key the object lacks.
    std::size_t offset = parsed->end;
    if (parsed->value.is_array() && index < parsed->element_ends.size()) {
      offset = parsed->element_ends[index];
    } else if (auto found = parsed->member_ends.find(std::string(kKeys[index]));
               found != parsed->member_ends.end()) {
      offset = found->second;
    }
    return updater::detail::position_suffix(text, offset);
  }
};

// The seven values of a manifest in field order, from either accepted form; a key missing
// from an object is reported when its field is read, so problems come in field order.
class Fields {
 public:
  // values_ points into `value`, so `value` must outlive the returned Fields, as it does inside
  // convert. Keys outside kKeys are never looked up, which is why unknown keys are ignored.
  static Result<Fields> of(const json& value, const Source& source) {
    Fields fields(source);
    if (value.is_array()) {
      if (value.size() != kFieldCount) {
        return fail(fmt::format("invalid length {}, expected an array of {} values{}", value.size(),
                                kFieldCount, source.at_end()));
      }
      for (std::size_t i = 0; i < kFieldCount; ++i) fields.values_[i] = &value[i];
      return fields;
    }
    if (!value.is_object()) {
      return fail(fmt::format("invalid type: expected a manifest object or an array of {} values{}",
                              kFieldCount, source.at_end()));
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const auto found = value.find(std::string(kKeys[i]));
      // A missing key leaves its slot null; it is reported only when that field is read, so
      // problems come out in field order.
      if (found != value.end()) fields.values_[i] = &*found;
    }
    return fields;
  }

  Result<std::string> text(Field field) const {
    if (values_[field] == nullptr) return missing(field);
    const json& value = *values_[field];
    if (!value.is_string()) {
      return fail(fmt::format("invalid type for field `{}`: expected a string{}", kKeys[field],
                              source_.at_field(field)));
    }
    return value.get<std::string>();
  }

  // A whole number from 0 to `max`, written without fraction or exponent.
  Result<uint64_t> whole_number(Field field, uint64_t max) const {
    if (values_[field] == nullptr) return missing(field);
    const json& value = *values_[field];
    bool fits = false;
    uint64_t number = 0;
    // nlohmann stores a non-negative integer as unsigned and a negative one as integer. A float
    // such as 1.0 is neither, so fits stays false and the message says "invalid value", while a
    // string such as "5" gets "invalid type".
    if (value.is_number_unsigned()) {
      number = value.get<uint64_t>();
      fits = number <= max;
    } else if (value.is_number_integer()) {
      const int64_t signed_number = value.get<int64_t>();
      // The cast result is only trusted once the sign test passes, so -1 fails and does not wrap
      // to a huge number.
      number = static_cast<uint64_t>(signed_number);
      fits = signed_number >= 0 && number <= max;
    }
    if (!fits) {
      return fail(fmt::format("invalid {} for field `{}`: expected a whole number from 0 to {}{}",
                              value.is_number() ? "value" : "type", kKeys[field], max,
                              source_.at_field(field)));
    }
    return number;
  }

 private:
  explicit Fields(const Source& source) : source_(source) {}

  std::unexpected<Error> missing(Field field) const {
    return fail(fmt::format("missing field `{}`{}", kKeys[field], source_.at_end()));
  }

  Source source_;
  std::array<const json*, kFieldCount> values_{};
};

// Reads one field into its member; a number's range is that of the member's type.
Status read_field(const Fields& fields, Field field, std::string& out) {
  auto value = fields.text(field);
  if (!value) return fail(value.error());
  out = std::move(*value);
  return {};
}

template <std::unsigned_integral Number>
Status read_field(const Fields& fields, Field field, Number& out) {
  // The limit follows the member's type: schema is uint32_t, so 4294967296 fails and 4294967295
  // passes.
  auto value = fields.whole_number(field, std::numeric_limits<Number>::max());
  if (!value) return fail(value.error());
  out = static_cast<Number>(*value);
  return {};
}

Result<UpdateManifest> convert(const json& value, const Source& source) {
  auto fields = Fields::of(value, source);
  if (!fields) return fail(fields.error());
  UpdateManifest manifest;
  // In field order, stopping at the first problem.
  Status read = read_field(*fields, kSchema, manifest.schema);
  if (read) read = read_field(*fields, kVersion, manifest.version);
  if (read) read = read_field(*fields, kPlatform, manifest.platform);
  if (read) read = read_field(*fields, kUrl, manifest.url);
  if (read) read = read_field(*fields, kSha256, manifest.sha256);
  if (read) read = read_field(*fields, kBytes, manifest.bytes);
  if (read) read = read_field(*fields, kPublishedAt, manifest.published_at);
  if (!read) return fail(read.error());
  return manifest;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_kept_in_file_names(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.';
}

// The address's path (before any "?" or "#") with the escapes that resolving it would read as a
// dot or a separator written plainly: "%2e" is ".", "%2f" and "%5c" are "/", and so is a
// backslash, which browsers read as a slash.
std::string path_as_resolved(std::string_view url) {
  // With no "?" or "#", find_first_of gives npos and substr keeps the whole address.
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  std::string plain;
  plain.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // substr clamps at the end, so a trailing "%2" stays "%2", matches no escape and is copied as
    // written; "%2E" is lowered to "%2e".
    const std::string escape = path[i] == '%' ? base::ascii_lower(path.substr(i, 3)) : "";
    if (escape == "%2e") {
      plain += '.';
    } else if (escape == "%2f" || escape == "%5c") {
      plain += '/';
    } else {
      plain += path[i] == '\\' ? '/' : path[i];
      // Plain characters skip the step below, which moves past the two hex digits of an escape.
      continue;
    }
    i += 2;
  }
  return plain;
}

}  // namespace

bool has_dot_segment(std::string_view url) {
  const std::string path = path_as_resolved(url);
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

Result<UpdateManifest> read_manifest_body(std::string_view body) {
  auto parsed = updater::detail::parse_strict_json(body);
  // with_context puts the prefix in front of the reader's message, so every error starts with
  // "Failed to read JSON: ".
  if (!parsed) return fail(parsed.error().with_context("Failed to read JSON: "));
  auto manifest = convert(parsed->value, Source{&*parsed, body});
  if (!manifest) return fail(manifest.error().with_context("Failed to read JSON: "));
  return manifest;
}

// Without a Source, errors carry no position; repeated keys and trailing text were already settled
// by whoever parsed the value.
Result<UpdateManifest> manifest_from_json(const json& value) { return convert(value, Source{}); }

nlohmann::ordered_json manifest_json(const UpdateManifest& manifest) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out[kKeys[kSchema]] = manifest.schema;
  out[kKeys[kVersion]] = manifest.version;
  out[kKeys[kPlatform]] = manifest.platform;
  out[kKeys[kUrl]] = manifest.url;
  out[kKeys[kSha256]] = manifest.sha256;
  out[kKeys[kBytes]] = manifest.bytes;
  out[kKeys[kPublishedAt]] = manifest.published_at;
  return out;
}

bool valid_update_manifest(const UpdateManifest& manifest, std::string_view download_base) {
  // starts_with is a plain byte prefix, so "base/../elsewhere" would pass it; the dot-segment test
  // rules that case out.
  return manifest.schema == 1 && manifest.platform == kPlatformKey &&
         manifest.sha256.size() == 64 && std::ranges::all_of(manifest.sha256, is_hex_digit) &&
         manifest.url.starts_with(download_base) && !has_dot_segment(manifest.url);
}

UpdateDownloadProgress download_progress(uint64_t downloaded, uint64_t total) {
  // A zero total counts as complete. Example: 50 of 200 gives 25.0; 300 of 200 gives 150, which is
  // capped to 100.
  const double percent =
      total == 0 ? 100.0 : static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  return {downloaded, total, std::min(percent, 100.0)};
}

nlohmann::ordered_json progress_json(const UpdateDownloadProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["downloaded"] = progress.downloaded;
  out["total"] = progress.total;
  out["percent"] = progress.percent;
  return out;
}

std::string file_safe_version(std::string_view version) {
  std::string safe;
  // Set after a byte of 0xC0 or above, so the continuation bytes that follow are dropped and the
  // whole character becomes a single "_": "1.0é" (C3 A9) gives "1.0_". A continuation byte with no
  // lead before it still becomes its own "_".
  bool inside_character = false;  // after the lead byte of a character of several bytes
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    const bool continuation = byte >= 0x80 && byte <= 0xBF;
    if (continuation && inside_character) continue;
    inside_character = byte >= 0xC0;
    safe += is_kept_in_file_names(c) ? c : '_';
  }
  return safe;
}

std::string installer_name(std::string_view version) {
  // Example: version "2.1 beta" gives "Tarnwick-update-2.1_beta.dmg".
  return fmt::format("{}{}.{}", kInstallerPrefix, file_safe_version(version), kInstallerExtension);
}

}  // namespace tarnwick::updater
