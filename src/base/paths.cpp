#include "base/paths.h"

#include <vector>

#include "base/text.h"

namespace tarnwick::base {
namespace {

// The components of a path with empty and interior "." components dropped, as the rules of
// file_name expect; a leading "." survives so that "." alone has no file name.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    const bool leading = parts.empty() && start == 0;
    if (!part.empty() && (part != "." || leading)) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The components that identify a path: the root ("/") when absolute, then every non-empty
// component, "." dropped except as the very first one ("./a" and "a" stay different).
std::vector<std::string> identifying_components(const std::filesystem::path& path) {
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

std::optional<std::string> file_name(const std::filesystem::path& path) {
  const auto parts = components(path.native());
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> file_stem(const std::filesystem::path& path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string> extension(const std::filesystem::path& path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext) {
  const auto stem = file_stem(path);
  if (!stem) return path;
  std::string text = path.native();
  // Drop trailing separators and "." components so that the text ends with the file name.
  while (text.ends_with("/") || text.ends_with("/.")) text.pop_back();
  const auto name = file_name(path);
  text.resize(text.size() - name->size());
  text += *stem;
  if (!ext.empty()) {
    text += '.';
    text += ext;
  }
  return std::filesystem::path(text);
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

bool has_pdf_extension(const std::filesystem::path& path) {
  const auto ext = extension(path);
  return ext && is_valid_utf8(*ext) && ascii_iequals(*ext, "pdf");
}

std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& prefix) {
  const auto whole = identifying_components(path);
  const auto head = identifying_components(prefix);
  if (head.size() > whole.size()) return std::nullopt;
  for (size_t i = 0; i < head.size(); ++i) {
    if (whole[i] != head[i]) return std::nullopt;
  }
  std::filesystem::path rest;
  for (size_t i = head.size(); i < whole.size(); ++i) rest /= whole[i];
  return rest;
}

}  // namespace tarnwick::base
