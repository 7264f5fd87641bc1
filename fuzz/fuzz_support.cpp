/*
 * Makes one scratch folder per process from a mkdtemp pattern under the system's temporary folder,
 * and on first use registers its removal at exit.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace tarnwick::fuzz {
namespace {

std::filesystem::path make_scratch_folder() {
  std::error_code ignored;
  std::string pattern = (std::filesystem::temp_directory_path(ignored) / "tarnwick-fuzz-XXXXXX");
  // mkdtemp fills in the six X's inside the string's own buffer. When it fails, the process aborts
  // rather than handing back a path that does not exist.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = make_scratch_folder();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return made;
  }();
  return folder;
}

}  // namespace tarnwick::fuzz
