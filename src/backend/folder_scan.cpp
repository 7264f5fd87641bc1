#include "detail/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/output_names.h"
#include "detail/unicode_text.h"

namespace tarnwick::backend::detail {
namespace {

struct FolderCloser {
  void operator()(DIR* listing) const { closedir(listing); }
};
using Listing = std::unique_ptr<DIR, FolderCloser>;

// A folder as the file system knows it, whatever path leads there.
using FolderId = std::pair<dev_t, ino_t>;

// What one scan carries through its folders.
struct Scan {
  const std::filesystem::path& root;
  bool recursive;
  std::vector<FolderPdf>& found;
  // Every folder listed so far: links that lead to one again (a loop back to a folder above,
  // or several links to one folder) are not followed a second time.
  std::set<FolderId> listed;
};

// The folder a path leads to (links followed), or nothing for anything else: also for an entry
// whose metadata cannot be read, such as a dangling link or a link that points to itself.
std::optional<FolderId> folder_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderId{info.st_dev, info.st_ino};
}

uint64_t entry_size(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

std::string relative_text(const std::filesystem::path& root, const std::filesystem::path& path) {
  const auto relative = base::strip_path_prefix(path, root);
  return base::path_text(relative ? *relative : path);
}

// Reads the next entry; nothing at the end, the system error when the listing fails.
Result<dirent*> next_entry(DIR* listing) {
  errno = 0;
  dirent* entry = readdir(listing);
  if (entry == nullptr && errno != 0) return fail(Error::system(errno));
  return entry;
}

Status collect(Scan& scan, const std::filesystem::path& folder, int depth) {
  Listing listing(opendir(folder.c_str()));
  if (!listing) return fail(Error::system(errno));
  struct stat own {};
  if (::fstat(dirfd(listing.get()), &own) == 0) scan.listed.insert({own.st_dev, own.st_ino});
  for (;;) {
    auto entry = next_entry(listing.get());
    if (!entry) return fail(entry.error());
    if (*entry == nullptr) return {};
    const std::string name = (*entry)->d_name;
    // A name that is not text is listed too, with replacement characters: the page cannot name
    // the file back, so working on it fails with a message the user sees, where leaving it out
    // would lose it without a word.
    if (name == "." || name == "..") continue;
    const std::filesystem::path path = folder / name;
    if (scan.recursive) {
      if (const auto inner = folder_at(path)) {
        if (depth < kDeepestFolder && !scan.listed.contains(*inner)) {
          if (auto listed = collect(scan, path, depth + 1); !listed) return listed;
        }
        continue;
      }
    }
    if (base::is_regular_file(path) && base::has_pdf_extension(path)) {
      scan.found.push_back(
          {base::path_text(path), relative_text(scan.root, path), entry_size(path)});
    }
  }
}

}  // namespace

Json to_json(const FolderPdf& pdf) {
  return Json{{"path", pdf.path}, {"relativePath", pdf.relative_path}, {"size", pdf.size}};
}

Status collect_folder_pdfs(const std::filesystem::path& root, const std::filesystem::path& folder,
                           bool recursive, std::vector<FolderPdf>& found) {
  Scan scan{root, recursive, found, {}};
  return collect(scan, folder, 0);
}

bool relative_path_order(const FolderPdf& a, const FolderPdf& b) {
  return unicode_lower(a.relative_path) < unicode_lower(b.relative_path);
}

Result<std::vector<FolderPdf>> scan_pdf_folder(const std::filesystem::path& folder,
                                               bool recursive) {
  std::vector<FolderPdf> found;
  if (auto collected = collect_folder_pdfs(folder, folder, recursive, found); !collected) {
    return fail(collected.error());
  }
  // Lower-case each key once rather than at every comparison.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    keys.emplace_back(unicode_lower(found[i].relative_path), i);
  }
  // Equal keys keep the order they were found in: the index breaks the tie.
  std::sort(keys.begin(), keys.end());
  std::vector<FolderPdf> sorted;
  sorted.reserve(found.size());
  for (const auto& key : keys) sorted.push_back(std::move(found[key.second]));
  return sorted;
}

Json inspect_files(const std::vector<std::string>& paths) {
  // The answer keeps its keys in a list that a key lookup walks; with thousands of paths, that
  // walk per path would make the answer quadratic, so repeats are found through a set and the
  // entries appended as they are.
  std::unordered_set<std::string_view> seen;
  seen.reserve(paths.size());
  Json::object_t sizes;
  sizes.reserve(paths.size());
  for (const std::string& path : paths) {
    if (!seen.insert(path).second) continue;
    sizes.emplace_back(path, base::file_length(path).value_or(0));
  }
  return Json(std::move(sizes));
}

std::vector<std::string> startup_files(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!base::is_valid_utf8(argument)) continue;
    if (!base::is_regular_file(argument)) continue;
    if (unicode_lower(argument).ends_with(".pdf")) kept.push_back(argument);
  }
  return kept;
}

}  // namespace tarnwick::backend::detail
