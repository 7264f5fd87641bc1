// File-name pieces with the rules every module relies on: the file name is the last normal
// component ("a/b/" gives "b"; "/", "" and a path ending in ".." have none); the extension is
// the part after the last dot of the file name, where a leading dot does not start one
// (".hidden" has the stem ".hidden" and no extension, "a.b.pdf" has the stem "a.b").
// All pieces are raw bytes; callers decide whether they must be valid text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::base {

std::optional<std::string> file_name(const std::filesystem::path& path);
std::optional<std::string> file_stem(const std::filesystem::path& path);
std::optional<std::string> extension(const std::filesystem::path& path);

// The path with its extension replaced by `ext` (added when it has none): "report.pdf",
// "report" and "report.tmp" all become "report.pdf.part" for ext "pdf.part". A path without a
// file name is returned unchanged.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view ext);

// The parent folder part of a path, or nothing for a bare file name ("out.pdf").
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// True when the extension is valid text equal to "pdf" in any ASCII letter case.
bool has_pdf_extension(const std::filesystem::path& path);

// When `prefix` is a leading run of `path`'s components (compared component by component, not
// as text; empty and interior "." components do not count), the rest of `path` joined with
// "/"-separated components (empty when they are equal); otherwise nothing.
std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& prefix);

}  // namespace tarnwick::base
