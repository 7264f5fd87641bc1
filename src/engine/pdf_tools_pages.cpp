// Page selection with rotations, and the split that runs one selection per part. Kept pages
// are hung directly under the page-tree root; what they inherited from the nodes in between is
// copied onto them first, so no page loses its resources, size or rotation.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/detail/page_tree.h"
#include "engine/detail/qpdf_support.h"
#include "engine/pdf_tools.h"

namespace pdf_tools {
namespace {

constexpr int kLastSplitCounter = 9999;

Status check_page_list(const std::vector<uint32_t>& pages, size_t page_count) {
  const bool out_of_range =
      std::ranges::any_of(pages, [&](uint32_t page) { return page == 0 || page > page_count; });
  if (pages.empty() || out_of_range) return fail("Invalid page selection");
  if (pages.size() > 1) {
    std::vector<uint32_t> sorted = pages;
    std::ranges::sort(sorted);
    if (std::ranges::adjacent_find(sorted) != sorted.end()) {
      return fail("Duplicate pages are not supported");
    }
  }
  return {};
}

int32_t reduced_angle(int32_t angle) {
  const int32_t remainder = angle % 360;
  return remainder < 0 ? remainder + 360 : remainder;
}

Status rebuild_tree(QPDF& pdf, const std::vector<uint32_t>& listed,
                    const std::map<uint32_t, int32_t>& rotations) {
  std::vector<QPDFObjectHandle> pages = pdf_detail::pages_in_order(pdf);
  if (auto checked = check_page_list(listed, pages.size()); !checked) return checked;
  auto root = pdf_detail::page_tree_root(pdf);
  if (!root) return fail(root.error());

  // Inherited attributes are read through the old tree, before any "Parent" changes.
  pdf_detail::InheritanceCache cache;
  for (uint32_t number : listed) {
    QPDFObjectHandle& page = pages[number - 1];
    page = pdf_detail::as_indirect_page(pdf, page);
    pdf_detail::adopt_inherited_attributes(pdf, page, cache);
  }
  for (uint32_t number : listed) pages[number - 1].replaceKey("/Parent", *root);
  for (const auto& [number, angle] : rotations) {
    if (number == 0 || number > pages.size()) continue;
    pages[number - 1].replaceKey("/Rotate", QPDFObjectHandle::newInteger(reduced_angle(angle)));
  }
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  for (uint32_t number : listed) kids.appendItem(pages[number - 1]);
  root->replaceKey("/Kids", kids);
  root->replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(listed.size())));
  return {};
}

// The first free name for part `number`: free means asking for the path's metadata fails.
std::optional<std::filesystem::path> free_part_path(const std::filesystem::path& folder,
                                                    const std::string& stem, size_t number) {
  std::filesystem::path path = folder / fmt::format("{}-part-{}.pdf", stem, number);
  if (!base::exists(path)) return path;
  for (int counter = 2; counter <= kLastSplitCounter; ++counter) {
    path = folder / fmt::format("{}-part-{}-{}.pdf", stem, number, counter);
    if (!base::exists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

Status select_pages_with_rotations(const std::filesystem::path& input,
                                   const std::filesystem::path& output,
                                   const std::vector<uint32_t>& pages,
                                   const std::map<uint32_t, int32_t>& rotations,
                                   const Password& password) {
  auto document = load(input, password);
  if (!document) return fail(document.error());
  auto rebuilt =
      pdf_detail::guarded([&] { return rebuild_tree(*document->pdf, pages, rotations); });
  if (!rebuilt) return rebuilt;
  return verified_save(std::move(*document), output);
}

Result<std::vector<std::filesystem::path>> split(const std::filesystem::path& input,
                                                 const std::filesystem::path& output_folder,
                                                 const std::vector<std::vector<uint32_t>>& ranges,
                                                 const Password& password) {
  const auto stem = base::file_stem(input);
  if (!stem || !base::is_valid_utf8(*stem)) return fail("Invalid file name");
  std::vector<std::filesystem::path> written;
  for (size_t index = 0; index < ranges.size(); ++index) {
    const auto path = free_part_path(output_folder, *stem, index + 1);
    if (!path) return fail("Could not find an available split output name");
    auto selected = select_pages_with_rotations(input, *path, ranges[index], {}, password);
    if (!selected) {
      for (const auto& part : written) base::remove_quietly(part);
      return fail(selected.error());
    }
    written.push_back(*path);
  }
  return written;
}

}  // namespace pdf_tools
