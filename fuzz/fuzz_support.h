// Small helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarnwick::fuzz {

inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const uint8_t> bytes_of(const uint8_t* data, size_t size) { return {data, size}; }

// A folder of this process's own under the system's temporary folder, made on first use and
// removed when the process exits. Targets that need files write only there.
const std::filesystem::path& scratch_folder();

}  // namespace tarnwick::fuzz
