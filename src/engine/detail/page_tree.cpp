/*
 * Reaches the page-tree root through strict reference checks and prepares pages to be hung under a
 * new root. Each page takes the inheritable attributes it lacks from its nearest ancestor, and the
 * page list becomes distinct indirect objects. Pages that inherit one node's inline resource
 * dictionary share one new object only when the same InheritanceCache is passed for all of them.
 */
#include "detail/page_tree.h"

#include <set>
#include <string>

#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

// Bounds the walk up a "Parent" chain, so an overlong chain costs at most this many steps.
constexpr int kMaximumChainLength = 256;

// The object a reference entry names, with the reader's descriptions when the entry is
// missing, given inline, names nothing or names something other than a dictionary.
Result<QPDFObjectHandle> referenced_dictionary(QPDFObjectHandle holder, const std::string& key) {
  if (!holder.hasKey(key)) return fail(missing_key(key));
  QPDFObjectHandle entry = holder.getKey(key);
  // A reference to a missing object reads as null, so the reference check comes first and the null
  // check precedes the dictionary check; that way such an entry gets its own error.
  if (!entry.isIndirect()) return fail(wrong_type("Reference", type_word(entry)));
  if (entry.isNull()) return fail(object_not_found(entry.getObjGen()));
  if (!entry.isDictionary()) return fail(wrong_type("Dictionary", type_word(entry)));
  return entry;
}

// The nearest value of `key` on the page's "Parent" chain, or a null handle.
QPDFObjectHandle inherited_value(QPDFObjectHandle page, const std::string& key,
                                 QPDFObjectHandle& owner) {
  // The walk starts at the parent because the caller has already found the key missing on the page
  // itself. `owner` is set only when a value is found.
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle node = page.getKey("/Parent");
  for (int step = 0; step < kMaximumChainLength && node.isDictionary(); ++step) {
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    if (node.hasKey(key)) {
      owner = node;
      return node.getKey(key);
    }
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle shared_resources(QPDF& pdf, QPDFObjectHandle owner, QPDFObjectHandle value,
                                  InheritanceCache& cache) {
  // An inline owner has no object id to key the cache, so each call makes a new object.
  if (!owner.isIndirect()) return pdf.makeIndirectObject(value.shallowCopy());
  // Entries are keyed by the owning node alone and are searched one by one.
  for (const auto& [node, shared] : cache.shared_resources) {
    if (node == owner.getObjGen()) return shared;
  }
  QPDFObjectHandle shared = pdf.makeIndirectObject(value.shallowCopy());
  cache.shared_resources.emplace_back(owner.getObjGen(), shared);
  return shared;
}

}  // namespace

Result<QPDFObjectHandle> page_tree_root(QPDF& pdf) {
  auto catalog = referenced_dictionary(pdf.getTrailer(), "/Root");
  if (!catalog) return catalog;
  return referenced_dictionary(*catalog, "/Pages");
}

const std::vector<const char*>& inheritable_keys() {
  static const std::vector<const char*> keys = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
  return keys;
}

void adopt_inherited_attributes(QPDF& pdf, QPDFObjectHandle page, InheritanceCache& cache) {
  for (const char* key : inheritable_keys()) {
    if (page.hasKey(key)) continue;
    QPDFObjectHandle owner;
    QPDFObjectHandle value = inherited_value(page, key, owner);
    if (value.isNull()) continue;
    if (value.isIndirect()) {
      page.replaceKey(key, value);
    } else if (value.isDictionary()) {
      page.replaceKey(key, shared_resources(pdf, owner, value, cache));
    } else {
      page.replaceKey(key, value.shallowCopy());
    }
  }
}

QPDFObjectHandle as_indirect_page(QPDF& pdf, QPDFObjectHandle page) {
  if (page.isIndirect()) return page;
  return pdf.makeIndirectObject(page.shallowCopy());
}

std::vector<QPDFObjectHandle> distinct_indirect_pages(QPDF& pdf) {
  std::vector<QPDFObjectHandle> pages;
  std::set<QPDFObjGen> listed;
  for (QPDFObjectHandle page : pages_in_order(pdf)) {
    if (page.isIndirect() && !listed.insert(page.getObjGen()).second) continue;
    pages.push_back(as_indirect_page(pdf, page));
  }
  return pages;
}

}  // namespace tarnwick::engine::detail
