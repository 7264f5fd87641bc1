// Merging PDFs into a new document. Pages are copied input by input with qpdf's foreign-object
// copier; everything they refer to comes along, and the first input's catalog and page-tree
// root are kept for the result. The other inputs' links that name their destination have it
// written out first, since the names go with their catalogs.
#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "detail/document.h"
#include "detail/named_destinations.h"
#include "detail/page_tree.h"
#include "detail/parallel_tasks.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

using QOH = QPDFObjectHandle;
using engine::detail::Document;

// A dictionary of the source made into an object of its own without the given keys, so that
// qpdf copies it as a plain object (not as a page or page-tree node).
QOH plain_holder(QPDF& source, QOH dictionary, const std::vector<const char*>& dropped) {
  QOH holder = dictionary.unsafeShallowCopy();
  for (const char* key : dropped) holder.removeKey(key);
  return source.makeIndirectObject(holder);
}

// Copies the pages of `source` into `target` and returns the copies in page order, without
// "Parent". qpdf turns a reference to a page that has not been copied yet into null, so every
// page is first copied as an empty stand-in; only then are the pages' entries copied, and
// links, destinations and annotations that point at pages of this input find their copies.
std::vector<QOH> copy_pages(QPDF& target, QPDF& source, const std::vector<QOH>& pages) {
  std::vector<QOH> bodies;
  std::vector<QOH> copies;
  bodies.reserve(pages.size());
  copies.reserve(pages.size());
  for (QOH page : pages) {
    bodies.push_back(plain_holder(source, page, {"/Parent", "/Type"}));
    for (const std::string& key : page.getKeys()) {
      if (key != "/Type") page.removeKey(key);
    }
    copies.push_back(target.copyForeignObject(page));
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    QOH copied = target.copyForeignObject(bodies[i]);
    for (const auto& [key, value] : copied.ditems()) copies[i].replaceKey(key, value);
  }
  return copies;
}

// The input's page-tree root, as the page walk reaches it; null when it has none.
QOH reachable_tree_root(QPDF& pdf) {
  QOH catalog = pdf.getTrailer().getKey("/Root");
  if (!catalog.isDictionary()) return QOH::newNull();
  QOH root = catalog.getKey("/Pages");
  return root.isDictionary() ? root : QOH::newNull();
}

struct Found {
  size_t input = 0;
  QOH object;
};

// The first object of the given "Type" in input order, then object order.
std::optional<Found> first_of_type(std::vector<Document>& inputs, const std::string& type) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (QOH object : inputs[i].pdf->getAllObjects()) {
      QOH dictionary = object.isStream() ? object.getDict() : object;
      if (dictionary.isDictionary() && dictionary.getKey("/Type").isNameAndEquals(type)) {
        return Found{i, object};
      }
    }
  }
  return std::nullopt;
}

// The first input's own root or catalog when it has one; otherwise, as a last resort for
// damaged first inputs, the first object of that type in any input.
Result<Found> kept_object(std::vector<Document>& inputs, QOH first_inputs_own,
                          const std::string& type, const std::string& not_found) {
  std::optional<Found> found;
  if (first_inputs_own.isDictionary()) {
    found = Found{0, first_inputs_own};
  } else {
    found = first_of_type(inputs, type);
  }
  if (!found) return fail(not_found);
  if (!found->object.isDictionary()) {
    return fail(engine::detail::wrong_type("Dictionary", engine::detail::type_word(found->object)));
  }
  return *found;
}

// Copies the kept root without its children and without the attributes pages inherit: every
// page already carries its own, and the root's must not reach the pages of other inputs.
QOH copy_root(QPDF& target, Document& from, QOH root) {
  std::vector<const char*> dropped = {"/Kids", "/Count", "/Parent", "/Type"};
  for (const char* key : engine::detail::inheritable_keys()) dropped.push_back(key);
  QOH copied = target.copyForeignObject(plain_holder(*from.pdf, root, dropped));
  copied.replaceKey("/Type", QOH::newName("/Pages"));
  return copied;
}

QOH copy_catalog(QPDF& target, Document& from, QOH catalog) {
  QOH source = catalog.isIndirect() ? catalog : from.pdf->makeIndirectObject(catalog);
  source.removeKey("/Outlines");
  source.removeKey("/Pages");
  QOH copied = target.copyForeignObject(source);
  copied.removeKey("/Outlines");
  return copied;
}

struct Kept {
  Found root;
  Found catalog;
};

// The page-tree root and the catalog that the result keeps, chosen before any input changes.
Result<Kept> kept_objects(std::vector<Document>& inputs) {
  QPDF& first = *inputs.front().pdf;
  auto root = kept_object(inputs, reachable_tree_root(first), "/Pages", "Pages root not found");
  if (!root) return fail(root.error());
  auto catalog =
      kept_object(inputs, first.getTrailer().getKey("/Root"), "/Catalog", "Catalog not found");
  if (!catalog) return fail(catalog.error());
  return Kept{*root, *catalog};
}

// Hangs the input's pages directly under a new root in its catalog (a new catalog when it has
// none). qpdf's copier walks the source's page tree whenever it meets a page, and a tree that
// loops or cannot be reached would make every copy fail.
void flatten_for_copying(QPDF& pdf, const std::vector<QOH>& pages) {
  QOH tree = pdf.makeIndirectObject(QOH::newDictionary());
  tree.replaceKey("/Kids", QOH::newArray(pages));
  tree.replaceKey("/Count", QOH::newInteger(static_cast<long long>(pages.size())));
  QOH catalog = pdf.getTrailer().getKey("/Root");
  if (!catalog.isDictionary()) {
    catalog = pdf.makeIndirectObject(QOH::newDictionary());
    pdf.getTrailer().replaceKey("/Root", catalog);
  }
  catalog.replaceKey("/Pages", tree);
}

// `keeps_names`: the input's catalog is the one kept. Every other input loses its destination
// names with its catalog, so its links get what their names lead to written out first; they
// would otherwise lead nowhere, or into the input whose names are kept.
std::vector<QOH> copy_pages_of(QPDF& target, QPDF& source, bool keeps_names) {
  std::vector<QOH> pages = engine::detail::distinct_indirect_pages(source);
  if (!keeps_names) engine::detail::write_out_named_destinations(source, pages);
  engine::detail::InheritanceCache cache;
  for (QOH page : pages) engine::detail::adopt_inherited_attributes(source, page, cache);
  flatten_for_copying(source, pages);
  return copy_pages(target, source, pages);
}

Status assemble(QPDF& target, std::vector<Document>& inputs) {
  auto kept = kept_objects(inputs);
  if (!kept) return fail(kept.error());
  QOH kids = QOH::newArray();
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (QOH page : copy_pages_of(target, *inputs[i].pdf, i == kept->catalog.input)) {
      kids.appendItem(page);
    }
  }
  QOH new_root = copy_root(target, inputs[kept->root.input], kept->root.object);
  for (QOH page : kids.aitems()) page.replaceKey("/Parent", new_root);
  new_root.replaceKey("/Kids", kids);
  new_root.replaceKey("/Count", QOH::newInteger(kids.getArrayNItems()));

  QOH new_catalog = copy_catalog(target, inputs[kept->catalog.input], kept->catalog.object);
  new_catalog.replaceKey("/Pages", new_root);
  // The new document's trailer holds only "Size" and "Root": no "Info", no "Encrypt".
  target.getTrailer().replaceKey("/Root", new_catalog);
  return {};
}

Password password_at(const std::vector<Password>& passwords, size_t index) {
  return index < passwords.size() ? passwords[index] : std::nullopt;
}

// Input positions, largest file first: the longest loads start first, so that they do not end
// up alone at the end while the other threads wait.
std::vector<size_t> largest_first(const std::vector<std::filesystem::path>& inputs) {
  std::vector<uintmax_t> sizes;
  for (const auto& input : inputs) {
    std::error_code unknown;
    const uintmax_t size = std::filesystem::file_size(input, unknown);
    sizes.push_back(unknown ? 0 : size);
  }
  std::vector<size_t> order(inputs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Equal sizes keep input order (a plain sort: clang rejects libstdc++ 12's stable sort).
  std::ranges::sort(order, [&](size_t a, size_t b) {
    return sizes[a] != sizes[b] ? sizes[a] > sizes[b] : a < b;
  });
  return order;
}

// Opens the inputs side by side, each with the password at its position. The error is that of
// the first input in input order that fails; inputs after a known failure are not opened.
Result<std::vector<Document>> open_inputs(const std::vector<std::filesystem::path>& inputs,
                                          const std::vector<Password>& passwords) {
  std::vector<std::optional<Result<Document>>> opened(inputs.size());
  std::atomic<size_t> first_failed{inputs.size()};
  const std::vector<size_t> order = largest_first(inputs);
  auto ran = engine::detail::run_tasks(inputs.size(), [&](size_t task) {
    const size_t i = order[task];
    if (i > first_failed.load()) return;
    opened[i] = engine::detail::guarded(
        [&] { return engine::detail::load_with_password(inputs[i], password_at(passwords, i)); });
    if (!*opened[i]) {
      size_t failed = first_failed.load();
      while (i < failed && !first_failed.compare_exchange_weak(failed, i)) {
      }
    }
  });
  if (!ran) return fail(ran.error());
  std::vector<Document> documents;
  documents.reserve(inputs.size());
  for (std::optional<Result<Document>>& input : opened) {
    if (!*input) return fail(input->error());
    documents.push_back(std::move(**input));
  }
  return documents;
}

}  // namespace

Status merge(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output,
             const std::vector<Password>& passwords) {
  if (inputs.size() < 2) return fail("Select at least two PDFs");
  // An empty PDF 1.5 to copy into; its own catalog and tree are replaced before the save.
  auto target = engine::detail::create_empty_document("1.5");
  if (!target) return fail(target.error());

  auto opened = open_inputs(inputs, passwords);
  if (!opened) return fail(opened.error());
  auto assembled = engine::detail::guarded([&] { return assemble(*target->pdf, *opened); });
  if (!assembled) return assembled;
  // The copies read their data from the inputs' object models, which keep their own bytes; the
  // rest of the inputs goes now, so that the save frees the input files with the models.
  for (Document& input : *opened) target->sources.push_back(std::move(input.pdf));
  opened->clear();
  return engine::detail::verified_save(std::move(*target), output);
}

}  // namespace tarnwick::pdf_tools
