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
};

ItemTree index_outline(QPDF& pdf, const NamedDestinations& named);

// `annotation_pages` tells the page each annotation sits on.
ItemTree index_fields(QPDF& pdf, const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages);

// Cuts the outline down and links the items that stay again ("First", "Last", "Prev", "Next",
// "Count"); `removed` tells whether an object is a page that is not kept. Returns the items
// that stay, by index.
std::vector<char> prune_outline(const ItemTree& outline,
                                const std::function<bool(QPDFObjGen)>& removed, EditLog& log);

// Cuts the field tree down ("Fields", "Kids" and the calculation order "CO").
std::vector<char> prune_fields(const ItemTree& fields,
                               const std::function<bool(QPDFObjGen)>& removed, EditLog& log);

}  // namespace tarnwick::engine::detail
