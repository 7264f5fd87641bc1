// The body of the update host's answer through the strict JSON reader and the manifest checks.
#include <cstddef>
#include <cstdint>

#include "detail/strict_json.h"
#include "fuzz_support.h"
#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  const std::string_view body = fuzz::text_of(data, size);
  if (auto parsed = updater::detail::parse_strict_json(body)) {
    // What the strict reader accepts, the value reader must take without a position.
    (void)updater::manifest_from_json(parsed->value);
  }
  if (auto manifest = updater::read_manifest_body(body)) {
    (void)updater::valid_update_manifest(*manifest, "https://updates.example/tarnwick/downloads/");
    (void)updater::installer_name(manifest->version);
    (void)updater::manifest_json(*manifest).dump();
  }
  return 0;
}
