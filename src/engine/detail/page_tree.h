// Page-tree work shared by the tools that re-hang pages under one root (selection, split,
// merge): reaching the root the strict way, and giving pages their inherited attributes before
// the nodes they inherited them from are dropped.
//
// Functions work on one document at a time and keep no state.
#pragma once

#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.h"

namespace tarnwick::engine::detail {

// The page-tree root reached through the trailer's "Root" reference and the catalog's "Pages"
// reference, both of which must be references.
// Errors: "missing required dictionary key \"Root\"" (or "Pages"); "object has wrong type;
// expected type Reference but found type {}" for an entry given inline; "object ID {} {} not
// found" for a reference to nothing; "object has wrong type; expected type Dictionary but
// found type {}" for a catalog or root that is not a dictionary.
Result<QPDFObjectHandle> page_tree_root(QPDF& pdf);

// Remembers the dictionaries that inherited resources were turned into, so that pages sharing
// an inline dictionary of one ancestor keep sharing one object.
struct InheritanceCache {
  std::vector<std::pair<QPDFObjGen, QPDFObjectHandle>> shared_resources;
};

// Gives `page` its own "Resources", "MediaBox", "CropBox" and "Rotate" where it has none and
// an ancestor on its "Parent" chain has one (the nearest wins). References stay references;
// an inline resource dictionary of an ancestor becomes one shared object. A broken or looping
// "Parent" chain ends the search quietly.
void adopt_inherited_attributes(QPDF& pdf, QPDFObjectHandle page, InheritanceCache& cache);

// The keys a page inherits from page-tree nodes.
const std::vector<const char*>& inheritable_keys();

// The page itself when it is an indirect object; a page given inline in its "Kids" becomes a
// new object of its own.
QPDFObjectHandle as_indirect_page(QPDF& pdf, QPDFObjectHandle page);

// The pages in page order with every page object listed once (its first place wins), each an
// indirect object.
std::vector<QPDFObjectHandle> distinct_indirect_pages(QPDF& pdf);

}  // namespace tarnwick::engine::detail
