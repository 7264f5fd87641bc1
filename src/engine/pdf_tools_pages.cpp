// Page selection with rotations, and the split, whose parts are selections cut one after another
// from the input read once. Kept pages are hung directly under the page-tree root; what they
// inherited from the nodes in between is copied onto them first, so no page loses its
// resources, size or rotation. What refers to the pages left out (outline, named destinations,
// links, structure tree, form fields) is cut so that none of them is written
// (detail/page_pruning.h).
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/document.h"
#include "detail/edit_log.h"
#include "detail/page_pruning.h"
#include "detail/page_tree.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

using engine::detail::Document;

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

// Hangs the listed pages (numbers into `pages`, the document's pages in page order) directly
// under the page-tree root in list order, sets the rotations and cuts what refers to the pages
// left out (`references`, read from the document before), logging those cuts. Listed pages
// given inline become objects of their own in `pages`.
Status rebuild_tree(QPDF& pdf, std::vector<QPDFObjectHandle>& pages,
                    const std::vector<uint32_t>& listed,
                    const std::map<uint32_t, int32_t>& rotations,
                    const engine::detail::PageReferences& references,
                    engine::detail::EditLog& log) {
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
  std::vector<QPDFObjectHandle> kept;
  for (uint32_t number : listed) kept.push_back(pages[number - 1]);
  root->replaceKey("/Kids", QPDFObjectHandle::newArray(kept));
  root->replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(listed.size())));
  engine::detail::prune_to_pages(pdf, references, kept, log);
  return {};
}

// Remembers in `log` the entries of the listed pages that rebuild_tree may change, so that the
// parts of a split are each cut from the document as it was read.
void keep_page_entries(const std::vector<QPDFObjectHandle>& pages,
                       const std::vector<uint32_t>& listed, engine::detail::EditLog& log) {
  std::vector<const char*> keys = engine::detail::inheritable_keys();
  keys.push_back("/Parent");
  for (uint32_t number : listed) {
    if (number == 0 || number > pages.size()) continue;
    for (const char* key : keys) log.keep_key(pages[number - 1], key);
  }
}

// The names of part `number`: "{stem}-part-{n}.pdf", then "{stem}-part-{n}-{counter}.pdf".
base::NameSeries part_names(const std::filesystem::path& folder, const std::string& stem,
                            size_t number) {
  return base::numbered_series(
      folder / fmt::format("{}-part-{}.pdf", stem, number),
      [=](int n) { return folder / fmt::format("{}-part-{}-{}.pdf", stem, number, n); },
      kLastSplitCounter);
}

// The input of a split, read once: every part is cut from this one document.
struct SplitSource {
  Document document;
  std::vector<QPDFObjectHandle> pages;  // in page order, as first read
  engine::detail::PageReferences references;
};

Result<SplitSource> open_split_source(const std::filesystem::path& input,
                                      const Password& password) {
  auto document = engine::detail::load_with_password(input, password);
  if (!document) return fail(document.error());
  if (auto prepared = engine::detail::prepare_for_saving(*document); !prepared) {
    return fail(prepared.error());
  }
  auto pages =
      engine::detail::guarded([&] { return engine::detail::pages_in_order(*document->pdf); });
  if (!pages) return fail(pages.error());
  auto references = engine::detail::guarded(
      [&] { return engine::detail::index_page_references(*document->pdf, *pages); });
  if (!references) return fail(references.error());
  return SplitSource{std::move(*document), std::move(*pages), std::move(*references)};
}

// Writes one part beside its names, read back and closed, for PartCommits to give it a name.
// What it changed is given back afterwards: the pages' entries and the cut references.
Result<base::PendingOutput> write_part(SplitSource& source, const base::NameSeries& names,
                                       const std::vector<uint32_t>& pages) {
  auto staged = base::PendingOutput::create_for_free_name(*names(0));
  if (!staged) return fail(staged.error().with_context("Cannot reserve temporary output: "));
  QPDF& pdf = *source.document.pdf;
  engine::detail::EditLog log;
  auto rebuilt = engine::detail::guarded([&]() -> Status {
    keep_page_entries(source.pages, pages, log);
    if (auto done = rebuild_tree(pdf, source.pages, pages, {}, source.references, log); !done) {
      return done;
    }
    // The writer lists the pages through qpdf's own cache of them, which still holds the pages
    // of the part before.
    pdf.updateAllPagesCache();
    return {};
  });
  if (!rebuilt) return fail(rebuilt.error());
  if (auto written = engine::detail::write_checked(source.document, *staged); !written) {
    return fail(written.error());
  }
  if (auto restored = engine::detail::guarded([&] { log.undo(); }); !restored) {
    return fail(restored.error());
  }
  if (auto closed = staged->close_unflushed(); !closed) return fail(closed.error());
  return std::move(*staged);
}

// The parts of one split: written parts wait in groups and take their names together, each
// the first free one of its series when the group is committed, so that a part never replaces
// a file, not even one that appeared while it was written. A group is flushed to the disk once
// instead of twice per part (thousands of one-page parts otherwise spend most of their time
// waiting for the disk), and is small enough that every waiting temporary is still removed
// when the program is stopped by a signal (the table of live temporaries holds 1024).
class PartCommits {
 public:
  static constexpr size_t kPartsPerGroup = 512;

  Status add(base::PendingOutput part, base::NameSeries names) {
    waiting_.push_back(std::move(part));
    series_.push_back(std::move(names));
    return waiting_.size() < kPartsPerGroup ? Status{} : commit();
  }

  // Gives every waiting part its name.
  Status commit() {
    auto named = base::PendingOutput::commit_together(waiting_, series_, kNoFreeName);
    waiting_.clear();
    series_.clear();
    if (!named) return fail(named.error());
    written_.insert(written_.end(), named->begin(), named->end());
    return {};
  }

  // Removes every part of the split, named or waiting.
  void remove_all() {
    waiting_.clear();
    series_.clear();
    for (const auto& part : written_) base::remove_quietly(part);
    written_.clear();
  }

  std::vector<std::filesystem::path>& written() { return written_; }

 private:
  std::vector<base::PendingOutput> waiting_;
  std::vector<base::NameSeries> series_;
  std::vector<std::filesystem::path> written_;
};

}  // namespace

Status select_pages_with_rotations(const std::filesystem::path& input,
                                   const std::filesystem::path& output,
                                   const std::vector<uint32_t>& pages,
                                   const std::map<uint32_t, int32_t>& rotations,
                                   const Password& password) {
  auto document = engine::detail::load_with_password(input, password);
  if (!document) return fail(document.error());
  auto rebuilt = engine::detail::guarded([&] {
    std::vector<QPDFObjectHandle> in_order = engine::detail::pages_in_order(*document->pdf);
    // A new order or a rotation keeps every page, and so everything that refers to them: the
    // whole-document reading of those references is needed only when a page is left out.
    const std::set<uint32_t> chosen(pages.begin(), pages.end());
    const bool keeps_every_page = chosen.size() == in_order.size() && !chosen.empty() &&
                                  *chosen.begin() >= 1 && *chosen.rbegin() <= in_order.size();
    const auto references = keeps_every_page
                                ? engine::detail::PageReferences{}
                                : engine::detail::index_page_references(*document->pdf, in_order);
    engine::detail::EditLog log;
    return rebuild_tree(*document->pdf, in_order, pages, rotations, references, log);
  });
  if (!rebuilt) return rebuilt;
  return engine::detail::verified_save(std::move(*document), output);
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
  PartCommits parts;
  std::optional<SplitSource> source;
  for (size_t index = 0; index < ranges.size(); ++index) {
    const base::NameSeries names = part_names(output_folder, *stem, index + 1);
    if (auto ready = base::check_free_name(names, kNoFreeName); !ready) {
      // The parts written before stay.
      if (auto committed = parts.commit(); !committed) {
        parts.remove_all();
        return fail(committed.error());
      }
      return fail(ready.error());
    }
    if (!source) {
      auto opened = open_split_source(input, password);
      if (!opened) return fail(opened.error());
      source = std::move(*opened);
    }
    auto part = write_part(*source, names, ranges[index]);
    Status added = part ? parts.add(std::move(*part), names) : Status(fail(part.error()));
    if (!added) {
      parts.remove_all();
      return fail(added.error());
    }
  }
  if (auto committed = parts.commit(); !committed) {
    parts.remove_all();
    return fail(committed.error());
  }
  return std::move(parts.written());
}

}  // namespace tarnwick::pdf_tools
