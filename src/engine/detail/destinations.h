// Where outline items, links and named destinations lead: the tree walks and look-ups that
// tell which page a destination names, for the tools that keep some pages and not others.
//
// Engine-internal (includes qpdf). Functions work on one document at a time and keep no state;
// none throws for damaged trees or destinations (a document's own objects that cannot be read
// at all still throw qpdf's exceptions).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

// Hands every key and value of the name tree ("/Names") or number tree ("/Nums") below `node`
// to `visit`, in the order the tree lists them. A node met twice (a loop) is entered once.
void for_each_tree_entry(QPDFObjectHandle node, const std::string& leaf_key,
                         const std::function<void(QPDFObjectHandle, QPDFObjectHandle)>& visit);

// A document's named destinations: the catalog's "Dests" dictionary, whose keys are names
// (kept with their slash), and the "Dests" name tree of the catalog's "Names", whose keys are
// strings. Values are as stored: a destination array or a dictionary holding one in "D".
struct NamedDestinations {
  std::map<std::string, QPDFObjectHandle> by_name;
  std::map<std::string, QPDFObjectHandle> by_string;
};

NamedDestinations named_destinations(QPDF& pdf);

// The destination of an outline item or a link annotation: its "Dest", or the "D" of its "A"
// action when that is a GoTo action. A null handle when it has neither.
QPDFObjectHandle item_destination(QPDFObjectHandle item);

// The object a destination leads to: the first element of an explicit destination array (a
// value of a named destination is followed, also through its "D"). None when it leads to no
// indirect object: a page number of another document, an unknown name, a malformed value.
std::optional<QPDFObjGen> destination_target(QPDFObjectHandle destination,
                                             const NamedDestinations& named);

// The object a named destination's value leads to (its array, or the array in its "D").
std::optional<QPDFObjGen> named_value_target(QPDFObjectHandle value);

}  // namespace tarnwick::engine::detail
