/*
 * Walks the dictionaries and arrays written directly below an object, depth-first, using a heap
 * stack of (container, depth) pairs instead of recursion. Only dictionaries reach the visitor;
 * arrays just pass their items on.
 */
#include "detail/direct_objects.h"

#include <utility>
#include <vector>

namespace tarnwick::engine::detail {
namespace {

// An indirect item is an object of its own, and other values hold no dictionaries, so only these
// are pushed.
bool is_direct_container(QPDFObjectHandle object) {
  return !object.isIndirect() && (object.isDictionary() || object.isArray());
}

}  // namespace

void visit_direct_dictionaries(QPDFObjectHandle object,
                               const std::function<void(const DirectDictionary&)>& visit) {
  if (object.isStream()) object = object.getDict();
  if (!object.isDictionary() && !object.isArray()) return;
  std::vector<std::pair<QPDFObjectHandle, int>> pending{{object, 0}};
  while (!pending.empty()) {
    auto [container, depth] = std::move(pending.back());
    pending.pop_back();
    // At the bound a dictionary is still visited, but nothing below it is pushed; array levels
    // count toward depth like dictionary levels.
    const bool enter = depth < kDirectNestingDepth;
    if (container.isArray()) {
      if (!enter) continue;
      for (QPDFObjectHandle item : container.aitems()) {
        if (is_direct_container(item)) pending.emplace_back(item, depth + 1);
      }
      continue;
    }
    // The copy keeps iteration stable when the visitor removes entries, and stays alive for the
    // reference DirectDictionary carries.
    const std::map<std::string, QPDFObjectHandle> entries = container.getDictAsMap();
    visit({container, entries, depth});
    if (!enter) continue;
    for (const auto& [key, value] : entries) {
      // A container is never null, so a lookup that finds nothing means the visitor removed it.
      if (is_direct_container(value) && container.hasKey(key)) {
        pending.emplace_back(value, depth + 1);
      }
    }
  }
}

}  // namespace tarnwick::engine::detail
