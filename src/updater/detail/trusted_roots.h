// The public root certificates the updater trusts, fixed when the program is built (generated
// from the build machine's bundle of public roots, see cmake/EmbedTrustedRoots.cmake). The
// update host is verified against these alone, never against the machine's certificate store.
// Thread-safe: immutable data.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::updater::detail {

// The roots as one PEM text (certificates one after another).
std::string_view built_in_trusted_roots();

// How many certificates the PEM text holds (at least 1: the build refuses an empty bundle).
std::size_t built_in_trusted_root_count();

}  // namespace tarnwick::updater::detail
