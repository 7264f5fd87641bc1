// Page selection with rotations, and the split that runs one selection per part. Kept pages
// are hung directly under the page-tree root; what they inherited from the nodes in between is
// copied onto them first, so no page loses its resources, size or rotation.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/document.h"
#include "detail/page_tree.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

constexpr int kLastSplitCounter = 9999;
constexpr const char* kNoFreeName = "Could not find an available split output name";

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
  std::vector<QPDFObjectHandle> pages = engine::detail::pages_in_order(pdf);
  if (auto checked = check_page_list(listed, pages.size()); !checked) return checked;
  auto root = engine::detail::page_tree_root(pdf);
  if (!root) return fail(root.error());

  // Inherited attributes are read through the old tree, before any "Parent" changes.
  engine::detail::InheritanceCache cache;
  for (uint32_t number : listed) {
    QPDFObjectHandle& page = pages[number - 1];
    page = engine::detail::as_indirect_page(pdf, page);
    engine::detail::adopt_inherited_attributes(pdf, page, cache);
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

// The names of part `number`: "{stem}-part-{n}.pdf", then "{stem}-part-{n}-{counter}.pdf".
base::NameSeries part_names(const std::filesystem::path& folder, const std::string& stem,
                            size_t number) {
  return base::numbered_series(
      folder / fmt::format("{}-part-{}.pdf", stem, number),
      [=](int n) { return folder / fmt::format("{}-part-{}-{}.pdf", stem, number, n); },
      kLastSplitCounter);
}

// Writes one part beside its names and gives it the first of them that is free when it is
// complete, so that it never replaces a file, not even one that appeared while it was written.
Result<std::filesystem::path> write_part(const std::filesystem::path& input,
                                         const base::NameSeries& names,
                                         const std::vector<uint32_t>& pages,
                                         const Password& password) {
  auto staged = base::PendingOutput::create_for_free_name(*names(0));
  if (!staged) return fail(staged.error().with_context("Cannot reserve temporary output: "));
  if (auto selected = select_pages_with_rotations(input, staged->path(), pages, {}, password);
      !selected) {
    return fail(selected.error());
  }
  return staged->commit_first_free(names, kNoFreeName);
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
      engine::detail::guarded([&] { return rebuild_tree(*document->pdf, pages, rotations); });
  if (!rebuilt) return rebuilt;
  return verified_save(std::move(*document), output);
}

Result<std::vector<std::filesystem::path>> split(const std::filesystem::path& input,
                                                 const std::filesystem::path& output_folder,
                                                 const std::vector<std::vector<uint32_t>>& ranges,
                                                 const Password& password) {
  const auto stem = base::file_stem(input);
  if (!stem || !base::is_valid_utf8(*stem)) return fail("Invalid file name");
  if (!ranges.empty()) {
    if (auto created = base::create_folder_all(output_folder); !created) {
      return fail(created.error());
    }
  }
  // The last part has the longest name: one too long for the folder fails before any work.
  if (!ranges.empty()) {
    if (auto fits = base::check_name_length(*part_names(output_folder, *stem, ranges.size())(0));
        !fits) {
      return fail(fits.error());
    }
  }
  std::vector<std::filesystem::path> written;
  for (size_t index = 0; index < ranges.size(); ++index) {
    const base::NameSeries names = part_names(output_folder, *stem, index + 1);
    // Earlier parts stay when this one finds no name.
    if (auto ready = base::check_free_name(names, kNoFreeName); !ready) return fail(ready.error());
    auto path = write_part(input, names, ranges[index], password);
    if (!path) {
      for (const auto& part : written) base::remove_quietly(part);
      return fail(path.error());
    }
    written.push_back(*path);
  }
  return written;
}

}  // namespace tarnwick::pdf_tools
