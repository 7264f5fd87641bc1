// Text helpers shared by every module: paths travel to the user as UTF-8 text, with every
// invalid byte sequence replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnwick::base {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The same error (code and system number kept) with its message made valid UTF-8.
Error lossy_utf8(const Error& error);

// A path as text for answers, output lines and messages (lossy_utf8 of its bytes).
std::string path_text(const std::filesystem::path& path);

// ASCII-only lower-casing; other bytes are kept.
std::string ascii_lower(std::string_view text);

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tarnwick::base
