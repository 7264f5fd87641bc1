#include "detail/output_names.h"

#include <vector>

#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"

namespace tarnwick::backend::detail {
namespace {

std::string valid_or(const std::optional<std::string>& piece, const char* fallback) {
  return piece && base::is_valid_utf8(*piece) ? *piece : fallback;
}

}  // namespace

std::filesystem::path unique_named_output(const std::filesystem::path& folder,
                                          std::string_view name) {
  const base::NameSeries names = base::numbered_names(folder, std::string(name));
  // The last resort is answered even when it is taken; writers commit to it only while free.
  return base::first_free_name(names).value_or(*names(base::kLastResortIndex));
}

std::string output_stem(const std::filesystem::path& input) {
  return valid_or(base::file_stem(input), "document");
}

}  // namespace tarnwick::backend::detail
