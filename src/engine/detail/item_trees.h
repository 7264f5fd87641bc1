// The document outline and the form's field tree cut down to the pages a selection keeps. Both
// are trees whose items serve pages: an outline item leads to one, a field's widgets sit on
// some. An item stays when it serves a kept page, when one of its kids stays, or when it serves
// no page at all and has no kids; the others go. An outline item that stays only for its kids
// loses its destination, so that nothing leads to a page that is not kept.
//
// Engine-internal (includes qpdf); one document, one thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "detail/destinations.h"
#include "detail/edit_log.h"

namespace tarnwick::engine::detail {

struct TreeItem {
  QPDFObjectHandle object;
  int parent = -1;
  std::vector<int> kids;
  // The object the item serves: an outline item's destination, a widget's page.
  std::optional<QPDFObjGen> target;
};

// Item 0 is the tree's root (the outline dictionary, the interactive form dictionary); the
// tree is empty when the document has none. Kids come after their parents.
struct ItemTree {
  std::vector<TreeItem> items;
  std::map<QPDFObjGen, int> by_object;
  // The items that serve each page, and those that stay whatever is kept: items that serve no
  // page of the document and have no kids. A cut starts from these and the kept pages' items,
  // so that it costs in proportion to what stays.
  std::map<QPDFObjGen, std::vector<int>> by_page;
  std::vector<int> always;
};

// Removes what item_destination reads from an outline item or a link annotation: its "Dest",
// or else its "A".
void drop_destination(QPDFObjectHandle item, EditLog& log);

// `pages` are the document's pages.
ItemTree index_outline(QPDF& pdf, const NamedDestinations& named,
                       const std::set<QPDFObjGen>& pages);

// `annotation_pages` tells the page each annotation sits on.
ItemTree index_fields(QPDF& pdf, const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages,
                      const std::set<QPDFObjGen>& pages);

// Cuts the outline down to the `kept` pages and links the items that stay again ("First",
// "Last", "Prev", "Next", "Count"); `removed` tells whether an object is a page that is not
// kept. Returns the items that stay, by index.
std::vector<char> prune_outline(const ItemTree& outline, const std::vector<QPDFObjGen>& kept,
                                const std::function<bool(QPDFObjGen)>& removed, EditLog& log);

// Cuts the field tree down ("Fields", "Kids" and the calculation order "CO").
std::vector<char> prune_fields(const ItemTree& fields, const std::vector<QPDFObjGen>& kept,
                               EditLog& log);

}  // namespace tarnwick::engine::detail
