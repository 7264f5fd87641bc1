#include "backend/output_names.h"

#include <vector>

#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"

namespace tarnwick::backend {
namespace {

std::string valid_or(const std::optional<std::string>& piece, const char* fallback) {
  return piece && base::is_valid_utf8(*piece) ? *piece : fallback;
}

// The components that identify a path: the root ("/") when absolute, then every non-empty
// component, "." dropped except as the very first one ("./a" and "a" stay different).
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  const std::string& text = path.native();
  size_t start = 0;
  if (!text.empty() && text.front() == '/') {
    parts.emplace_back("/");
    start = 1;
  }
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (!part.empty() && (part != "." || (parts.empty() && start == 0))) parts.push_back(part);
    start = end + 1;
  }
  return parts;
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

std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& prefix) {
  const auto whole = components(path);
  const auto head = components(prefix);
  if (head.size() > whole.size()) return std::nullopt;
  for (size_t i = 0; i < head.size(); ++i) {
    if (whole[i] != head[i]) return std::nullopt;
  }
  std::filesystem::path rest;
  for (size_t i = head.size(); i < whole.size(); ++i) rest /= whole[i];
  return rest;
}

}  // namespace tarnwick::backend
