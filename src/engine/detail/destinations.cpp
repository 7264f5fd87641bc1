/*
 * Finds where outline items and named destinations point, as the object and generation of a
 * destination array's first item, normally the target page. named_destinations gathers the
 * catalog's /Dests dictionary, keyed by name, and the /Names /Dests name tree, keyed by string,
 * walking the tree with for_each_tree_entry. destination_target picks the table by the
 * destination's type or reads an explicit array directly, and item_destination supplies the
 * destination an outline item carries.
 */
#include "detail/destinations.h"

#include <set>
#include <vector>

namespace tarnwick::engine::detail {
namespace {

std::optional<QPDFObjGen> array_target(QPDFObjectHandle destination) {
  // Only an array whose first item is an indirect reference yields a target; an empty array, or
  // one starting with a page number given as an integer, yields nothing.
  if (!destination.isArray() || destination.getArrayNItems() == 0) return std::nullopt;
  QPDFObjectHandle first = destination.getArrayItem(0);
  if (!first.isIndirect()) return std::nullopt;
  return first.getObjGen();
}

}  // namespace

void for_each_tree_entry(QPDFObjectHandle node, const std::string& leaf_key,
                         const std::function<void(QPDFObjectHandle, QPDFObjectHandle)>& visit) {
  // Indirect nodes are entered at most once, so a node reached from two parents or through a /Kids
  // cycle is read once and the walk ends.
  std::set<QPDFObjGen> entered;
  std::vector<QPDFObjectHandle> waiting = {node};
  while (!waiting.empty()) {
    QPDFObjectHandle current = waiting.back();
    waiting.pop_back();
    if (!current.isDictionary()) continue;
    if (current.isIndirect() && !entered.insert(current.getObjGen()).second) continue;
    QPDFObjectHandle leaves = current.getKey(leaf_key);
    if (leaves.isArray()) {
      const int count = leaves.getArrayNItems();
      // Leaves alternate key and value; an odd last item has no value and is skipped.
      for (int i = 0; i + 1 < count; i += 2)
        visit(leaves.getArrayItem(i), leaves.getArrayItem(i + 1));
    }
    QPDFObjectHandle kids = current.getKey("/Kids");
    if (!kids.isArray()) continue;
    // Reversed onto the stack, so that the first kid is entered first.
    for (int i = kids.getArrayNItems() - 1; i >= 0; --i) waiting.push_back(kids.getArrayItem(i));
  }
}

NamedDestinations named_destinations(QPDF& pdf) {
  NamedDestinations named;
  QPDFObjectHandle catalog = pdf.getTrailer().getKey("/Root");
  QPDFObjectHandle dests = catalog.getKey("/Dests");
  if (dests.isDictionary()) {
    for (const auto& [key, value] : dests.ditems()) named.by_name.emplace(key, value);
  }
  QPDFObjectHandle names = catalog.getKey("/Names");
  if (names.isDictionary()) {
    for_each_tree_entry(names.getKey("/Dests"), "/Names",
                        [&](QPDFObjectHandle key, QPDFObjectHandle value) {
                          // emplace keeps the first value for a key, so among duplicate strings
                          // the entry met first in tree order wins.
                          if (key.isString()) named.by_string.emplace(key.getStringValue(), value);
                        });
  }
  return named;
}

QPDFObjectHandle item_destination(QPDFObjectHandle item) {
  if (!item.isDictionary()) return QPDFObjectHandle::newNull();
  // A /Dest entry takes precedence over /A; of actions only GoTo gives a destination, and any
  // other gives null like a missing one.
  if (item.hasKey("/Dest")) return item.getKey("/Dest");
  QPDFObjectHandle action = item.getKey("/A");
  if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
    return action.getKey("/D");
  }
  return QPDFObjectHandle::newNull();
}

std::optional<QPDFObjGen> named_value_target(QPDFObjectHandle value) {
  // A named value may be a dictionary holding the array under /D, or the array itself.
  if (value.isDictionary()) return array_target(value.getKey("/D"));
  return array_target(value);
}

std::optional<QPDFObjGen> destination_target(QPDFObjectHandle destination,
                                             const NamedDestinations& named) {
  const std::map<std::string, QPDFObjectHandle>* table = nullptr;
  std::string key;
  // Names look up the catalog's /Dests table and strings the name tree; anything else, normally an
  // explicit array, is read directly. For the string (chap1) mapped to [12 0 R /Fit], the result
  // is object 12, generation 0.
  if (destination.isName()) {
    table = &named.by_name;
    key = destination.getName();
  } else if (destination.isString()) {
    table = &named.by_string;
    key = destination.getStringValue();
  } else {
    return array_target(destination);
  }
  auto found = table->find(key);
  if (found == table->end()) return std::nullopt;
  return named_value_target(found->second);
}

}  // namespace tarnwick::engine::detail
