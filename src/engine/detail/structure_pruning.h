// The structure tree of a tagged document cut down to the pages a selection keeps: elements
// whose content lies only on pages that are not kept go, and so do their marked-content and
// object references and the parent-tree entries of those pages; every element that serves a
// kept page stays, with its ancestors.
//
// The tree is read once into a StructureIndex; each cut then costs in proportion to the kept
// pages' elements and their ancestors, so a split of a long tagged document does not walk the
// whole tree for every part. Engine-internal (includes qpdf); one document, one thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "detail/edit_log.h"

namespace tarnwick::engine::detail {

// One entry of an element's "K": a child element, a content item on a page (a marked-content
// identifier, a marked-content or object reference), or something else, which always stays.
struct StructureKid {
  enum class Kind { element, content, other };
  QPDFObjectHandle item;  // as stored in "K"
  Kind kind = Kind::other;
  int element = -1;                // Kind::element: its index
  std::optional<QPDFObjGen> page;  // Kind::content: its page, when known
};

struct StructureElement {
  QPDFObjectHandle object;  // element 0 is the structure tree root
  int parent = -1;
  std::vector<StructureKid> kids;
};

struct StructureIndex {
  std::vector<StructureElement> elements;  // empty when the document has no structure tree
  std::map<QPDFObjGen, int> by_object;
  // The elements with content on each page.
  std::map<QPDFObjGen, std::vector<int>> on_page;
  // The parent tree's values by key, and the keys each page's content and annotations use.
  std::map<long long, QPDFObjectHandle> parent_tree;
  std::map<QPDFObjGen, std::vector<long long>> parent_keys;
  // The ID tree's entries: the key and the element it names.
  std::vector<std::pair<std::string, int>> ids;
};

// Reads the structure tree below the catalog's "StructTreeRoot". `pages` are the document's
// pages; `annotation_pages` tells the page of each annotation (an object reference without a
// page of its own takes its object's).
StructureIndex index_structure(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                               const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages);

// Cuts the tree down to `kept` pages (`removed` tells whether a page is one of the document's
// pages that is not kept), logging every change. Returns the elements that stay, by index.
std::vector<char> prune_structure(const StructureIndex& index, const std::vector<QPDFObjGen>& kept,
                                  const std::function<bool(QPDFObjGen)>& removed, EditLog& log);

}  // namespace tarnwick::engine::detail
