/*
 * Cuts every reference to the pages a selection leaves out. index_page_references reads once which
 * annotations, named destinations, outline items, fields and structure elements belong to which
 * page. prune_to_pages then works from that index and the kept list: it cuts links and the open
 * action, rebuilds both named-destination tables, and prunes the outline, fields and structure.
 * Last, it sweeps everything the trailer reaches for references to what was dropped. Every change
 * goes through the EditLog.
 */
#include "detail/page_pruning.h"

#include <algorithm>
#include <functional>
#include <string>

namespace tarnwick::engine::detail {
namespace {

// Maps each indirect annotation of an indirect page to that page. An annotation that a second,
// different page also lists gets an empty object id, which no page has, so the final sweep never
// drops it for its page. A page that lists the same annotation twice keeps it.
std::map<QPDFObjGen, QPDFObjGen> index_annotations(const std::vector<QPDFObjectHandle>& pages) {
  std::map<QPDFObjGen, QPDFObjGen> annotation_pages;
  for (QPDFObjectHandle page : pages) {
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!page.isIndirect() || !annotations.isArray()) continue;
    for (QPDFObjectHandle annotation : annotations.aitems()) {
      if (!annotation.isIndirect()) continue;
      auto [at, added] = annotation_pages.emplace(annotation.getObjGen(), page.getObjGen());
      if (!added && at->second != page.getObjGen()) at->second = QPDFObjGen();
    }
  }
  return annotation_pages;
}

// Splits one table by the page that named_value_target finds for each entry. An entry whose target
// is missing, or is not one of `pages`, goes to `elsewhere` and stays whatever is kept. `present`
// makes the cut write the table back only when it existed.
DestinationTable index_destinations(const std::map<std::string, QPDFObjectHandle>& named,
                                    const std::set<QPDFObjGen>& pages, bool present) {
  DestinationTable table;
  table.present = present;
  for (const auto& [key, value] : named) {
    const std::optional<QPDFObjGen> target = named_value_target(value);
    if (target && pages.contains(*target)) {
      table.on_page[*target].push_back({key, value});
    } else {
      table.elsewhere.push_back({key, value});
    }
  }
  return table;
}

// The named destinations of a table that stay, in key order.
std::vector<NamedEntry> staying_entries(const DestinationTable& table,
                                        const std::vector<QPDFObjGen>& kept) {
  std::vector<NamedEntry> staying = table.elsewhere;
  for (const QPDFObjGen& page : kept) {
    auto found = table.on_page.find(page);
    if (found != table.on_page.end()) {
      staying.insert(staying.end(), found->second.begin(), found->second.end());
    }
  }
  // The kept pages are walked in page order, not key order, so the entries are sorted here; the
  // rebuilt name tree lists its keys in this order.
  std::ranges::sort(staying, {}, &NamedEntry::key);
  return staying;
}

void cut_named_destinations(QPDF& pdf, const PageReferences& references,
                            const std::vector<QPDFObjGen>& kept, EditLog& log) {
  QPDFObjectHandle catalog = pdf.getTrailer().getKey("/Root");
  if (references.dests_dictionary.present) {
    QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
    for (const NamedEntry& entry : staying_entries(references.dests_dictionary, kept)) {
      dests.replaceKey(entry.key, entry.value);
    }
    log.set_key(catalog, "/Dests", dests);
  }
  if (references.dests_tree.present) {
    // The whole name tree is replaced by one node whose "Names" array alternates key strings and
    // values, so the old tree's "Kids" and "Limits" go with it.
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    for (const NamedEntry& entry : staying_entries(references.dests_tree, kept)) {
      names.appendItem(QPDFObjectHandle::newString(entry.key));
      names.appendItem(entry.value);
    }
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Names", names);
    log.set_key(catalog.getKey("/Names"), "/Dests", tree);
  }
}

// Links on the kept pages, and the open action, that lead to a page that is not kept lose
// their destination.
void cut_links(QPDF& pdf, const PageReferences& references,
               const std::vector<QPDFObjectHandle>& kept,
               const std::function<bool(QPDFObjGen)>& removed, EditLog& log) {
  // A destination leads away when destination_target, resolving names through the index, finds a
  // page that is in the document and not kept. A destination that finds no page stays.
  auto leads_away = [&](QPDFObjectHandle destination) {
    const std::optional<QPDFObjGen> target = destination_target(destination, references.named);
    return target && removed(*target);
  };
  for (QPDFObjectHandle page : kept) {
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) continue;
    for (QPDFObjectHandle annotation : annotations.aitems()) {
      if (leads_away(item_destination(annotation))) drop_destination(annotation, log);
    }
  }
  QPDFObjectHandle catalog = pdf.getTrailer().getKey("/Root");
  QPDFObjectHandle open = catalog.getKey("/OpenAction");
  // A GoTo action is judged by its "D" entry; any other open action is judged as a destination
  // itself. When it leads away, the whole entry is removed.
  const bool go_to = open.isDictionary() && open.getKey("/S").isNameAndEquals("/GoTo");
  if (leads_away(go_to ? open.getKey("/D") : open)) log.remove_key(catalog, "/OpenAction");
}

bool is_container(QPDFObjectHandle object) {
  return object.isDictionary() || object.isArray() || object.isStream();
}

// Walks everything the trailer still reaches and cuts each reference to a dropped object: a
// dictionary loses the entry, an array gets null in its place (so that positions keep their
// meaning). Dropped objects are not entered.
void cut_remaining_references(QPDF& pdf, const std::function<bool(QPDFObjGen)>& dropped,
                              EditLog& log) {
  // `seen` holds only indirect objects, so a shared object is walked once and a reference cycle
  // ends. The explicit stack keeps deep nesting off the call stack.
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> waiting = {pdf.getTrailer()};
  auto follow = [&](QPDFObjectHandle value) {
    if (value.isIndirect() && !seen.insert(value.getObjGen()).second) return;
    if (is_container(value)) waiting.push_back(value);
  };
  while (!waiting.empty()) {
    QPDFObjectHandle object = waiting.back();
    waiting.pop_back();
    if (object.isStream()) object = object.getDict();
    if (object.isDictionary()) {
      std::vector<std::string> cut;
      for (const auto& [key, value] : object.ditems()) {
        if (value.isIndirect() && dropped(value.getObjGen())) {
          cut.push_back(key);
        } else {
          follow(value);
        }
      }
      // Keys are collected during the walk over the entries and removed only afterwards, so the
      // dictionary is not changed while it is being iterated.
      for (const std::string& key : cut) log.remove_key(object, key);
    } else if (object.isArray()) {
      std::vector<QPDFObjectHandle> items = object.getArrayAsVector();
      bool changed = false;
      for (QPDFObjectHandle& item : items) {
        if (item.isIndirect() && dropped(item.getObjGen())) {
          item = QPDFObjectHandle::newNull();
          changed = true;
        } else {
          follow(item);
        }
      }
      if (changed) log.set_items(object, items);
    }
  }
}

bool dropped_from(const ItemTree& tree, const std::vector<char>& keep, QPDFObjGen object) {
  auto found = tree.by_object.find(object);
  return found != tree.by_object.end() && !keep[found->second];
}

}  // namespace

PageReferences index_page_references(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
  PageReferences references;
  for (QPDFObjectHandle page : pages) {
    if (page.isIndirect()) references.pages.insert(page.getObjGen());
  }
  references.annotation_pages = index_annotations(pages);
  // `named` is read before the two tables and the outline, and `annotation_pages` before the
  // fields and the structure, because each is passed on to them.
  references.named = named_destinations(pdf);
  QPDFObjectHandle catalog = pdf.getTrailer().getKey("/Root");
  QPDFObjectHandle names = catalog.getKey("/Names");
  references.dests_dictionary = index_destinations(references.named.by_name, references.pages,
                                                   catalog.getKey("/Dests").isDictionary());
  references.dests_tree =
      index_destinations(references.named.by_string, references.pages,
                         names.isDictionary() && names.getKey("/Dests").isDictionary());
  references.outline = index_outline(pdf, references.named, references.pages);
  references.fields = index_fields(pdf, references.annotation_pages, references.pages);
  references.structure = index_structure(pdf, pages, references.annotation_pages);
  return references;
}

void prune_to_pages(QPDF& pdf, const PageReferences& references,
                    const std::vector<QPDFObjectHandle>& kept, EditLog& log) {
  std::vector<QPDFObjGen> kept_pages;
  for (QPDFObjectHandle page : kept) {
    if (page.isIndirect()) kept_pages.push_back(page.getObjGen());
  }
  const std::set<QPDFObjGen> kept_set(kept_pages.begin(), kept_pages.end());
  // Both sets are sorted, so std::includes tells whether every document page is kept. For example,
  // pages {1, 2, 3} with kept {1, 2, 3} return here with no edit, while kept {1, 3} go on.
  if (std::includes(kept_set.begin(), kept_set.end(), references.pages.begin(),
                    references.pages.end())) {
    return;
  }
  const std::function<bool(QPDFObjGen)> removed = [&](QPDFObjGen object) {
    return references.pages.contains(object) && !kept_set.contains(object);
  };
  // The targeted cuts run first. They return one keep flag per indexed outline item, field and
  // structure element, and the sweep needs those flags.
  cut_links(pdf, references, kept, removed, log);
  cut_named_destinations(pdf, references, kept_pages, log);
  const std::vector<char> outline = prune_outline(references.outline, kept_pages, removed, log);
  const std::vector<char> fields = prune_fields(references.fields, kept_pages, log);
  const std::vector<char> elements =
      prune_structure(references.structure, kept_pages, removed, log);
  cut_remaining_references(
      pdf,
      [&](QPDFObjGen object) {
        // The first index that knows the object decides. Pages go by the kept set, annotations by
        // the page they sit on, and structure elements, outline items and fields by their keep
        // flags.
        if (references.pages.contains(object)) return !kept_set.contains(object);
        auto annotation = references.annotation_pages.find(object);
        if (annotation != references.annotation_pages.end()) return removed(annotation->second);
        auto element = references.structure.by_object.find(object);
        if (element != references.structure.by_object.end()) return !elements[element->second];
        return dropped_from(references.outline, outline, object) ||
               dropped_from(references.fields, fields, object);
      },
      log);
}

}  // namespace tarnwick::engine::detail
