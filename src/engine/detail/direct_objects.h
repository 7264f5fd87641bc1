// The dictionaries written inside an object. Producers write action dictionaries inside
// annotations, names dictionaries inside the catalog, file specifications inside name-tree
// arrays: what a privacy check looks for may sit in any of them rather than in an object's own
// dictionary.
//
// Engine-internal. Keeps no state; works on one document on the calling thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

// How many levels of dictionaries and arrays below an object the walk enters: as many as the
// reader holds. qpdf reads nothing nested deeper than 500 levels (it reads such data as null),
// so every dictionary of a parsed document is reached, and no crafted nesting hides an entry
// from a walk that stops short of it. Real documents nest far less: the deepest of 967 manuals
// seen nest 6 levels below an object. The walk keeps its path on the heap, so reaching the bound
// costs a few kilobytes, and its work grows with the number of dictionaries and arrays alone.
inline constexpr int kDirectNestingDepth = 500;

// One dictionary the walk meets: its entries as stored (null values included), read once for
// both the visitor and the walk, and how many levels below the object it is written (0 for the
// object's own dictionary).
struct DirectDictionary {
  QPDFObjectHandle dict;
  const std::map<std::string, QPDFObjectHandle>& entries;
  int depth = 0;
};

// Hands `visit` the object's own dictionary (a stream's dictionary), then every dictionary
// written directly inside it, through dictionaries and arrays, down to kDirectNestingDepth
// levels below it; an indirect object met on the way is not entered (it is an object of its
// own). A top-level array is entered as well. `visit` may remove entries of the dictionary it
// is given; what it removes is not entered. Throws what `visit` and qpdf throw.
void visit_direct_dictionaries(QPDFObjectHandle object,
                               const std::function<void(const DirectDictionary&)>& visit);

}  // namespace tarnwick::engine::detail
