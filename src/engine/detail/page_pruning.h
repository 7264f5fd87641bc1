// What a document keeps of the pages a selection leaves out: nothing. Outline items, named
// destinations, links, the structure tree and form fields refer to pages; left as they are they
// would keep every page of the input in a file cut down to a few (the save keeps whatever is
// reachable). Pruning cuts those references: what serves only pages that are not kept goes,
// what also serves kept pages stays without the rest, and any other reference to a page that is
// not kept (an article bead, an action further down a chain) goes last of all, so that no such
// page, nor what only it uses, is written.
//
// What stays: outline items that lead to a kept page or have kids that stay (those that only
// have such kids lose their destination), and items that lead nowhere and have no kids; named
// destinations of kept pages and those that lead to no page; links on kept pages, without the
// destination when it leads to a page that is not kept (the open action likewise); structure
// elements with content on a kept page, with their ancestors, their kids cut to what stays,
// the parent tree holding the kept pages' entries and the ID tree the elements that stay;
// fields with a widget on a kept page, or without any widget, with their ancestors.
//
// The references are read once into PageReferences; each cut then starts from the kept pages
// and costs in proportion to them and what serves them (with the kids of the items that stay,
// and the entries that lead to no page), so that a split of a long document does not walk all
// of its outline, names and structure for every part. Engine-internal (includes qpdf); one
// document, one thread. Throws qpdf's exceptions for objects it cannot read.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "detail/destinations.h"
#include "detail/edit_log.h"
#include "detail/item_trees.h"
#include "detail/structure_pruning.h"

namespace tarnwick::engine::detail {

// A named destination as stored: its key (a name with its slash, or a string) and value.
struct NamedEntry {
  std::string key;
  QPDFObjectHandle value;
};

// The named destinations of one table (the catalog's "Dests" dictionary, or its name tree),
// by the page they lead to; those that lead to no page of the document stay in every cut.
struct DestinationTable {
  bool present = false;
  std::map<QPDFObjGen, std::vector<NamedEntry>> on_page;
  std::vector<NamedEntry> elsewhere;
};

struct PageReferences {
  std::set<QPDFObjGen> pages;
  // The page each annotation sits on; an annotation listed by two pages is given none.
  std::map<QPDFObjGen, QPDFObjGen> annotation_pages;
  NamedDestinations named;
  DestinationTable dests_dictionary;
  DestinationTable dests_tree;
  ItemTree outline;
  ItemTree fields;
  StructureIndex structure;
};

// Reads what refers to `pages` (the document's pages in page order).
PageReferences index_page_references(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);

// Cuts every reference to a page of `references` that is not in `kept` (indirect page
// objects), logging each change. Changes nothing when every page is kept.
void prune_to_pages(QPDF& pdf, const PageReferences& references,
                    const std::vector<QPDFObjectHandle>& kept, EditLog& log);

}  // namespace tarnwick::engine::detail
