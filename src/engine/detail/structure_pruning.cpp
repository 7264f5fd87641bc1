/*
 * Indexes a tagged document's structure tree once and then cuts it down to a set of kept pages.
 * TreeReader walks the tree breadth-first from the root, numbering each element, recording its
 * parent, classifying each "K" entry and noting which elements have content on which page; the
 * parent tree and ID tree are indexed alongside. prune_structure marks the elements serving kept
 * pages together with their ancestors, rewrites their "K" through the EditLog, and rebuilds the
 * parent and ID trees as single flat nodes holding only surviving entries. The index is only read
 * while pruning, so one index serves many cuts.
 */
#include "detail/structure_pruning.h"

#include <algorithm>

#include "detail/destinations.h"

namespace tarnwick::engine::detail {
namespace {

using Kind = StructureKid::Kind;

// Only an indirect dictionary under "Pg" counts as a page; a direct or non-dictionary value counts
// as none.
std::optional<QPDFObjGen> own_page(QPDFObjectHandle holder) {
  QPDFObjectHandle page = holder.getKey("/Pg");
  if (page.isIndirect() && page.isDictionary()) return page.getObjGen();
  return std::nullopt;
}

// "K" may be an array, absent, or a single kid stored on its own; the last is treated as a
// one-entry list.
std::vector<QPDFObjectHandle> kids_of(QPDFObjectHandle kids) {
  if (kids.isArray()) return kids.getArrayAsVector();
  if (kids.isNull()) return {};
  return {kids};
}

// Reads the tree from its root, each element once, into the index.
class TreeReader {
 public:
  TreeReader(StructureIndex& index, const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages)
      : index_(index), annotation_pages_(annotation_pages) {}

  // Breadth-first: read_kids appends new children to elements while this loop runs, and re-reading
  // the size each round reaches them; indices are used because appending can reallocate the
  // vector.
  void read(QPDFObjectHandle root) {
    add_element(root, -1);
    for (size_t i = 0; i < index_.elements.size(); ++i) read_kids(static_cast<int>(i));
  }

 private:
  int add_element(QPDFObjectHandle object, int parent) {
    const int number = static_cast<int>(index_.elements.size());
    index_.elements.push_back({object, parent, {}});
    if (object.isIndirect()) index_.by_object.emplace(object.getObjGen(), number);
    // The root gets no page; any other element uses its own "Pg", else its parent's effective
    // page, which content kids without a "Pg" then inherit. effective_page_ grows in step with
    // elements, so it is indexed by element number.
    std::optional<QPDFObjGen> page = parent < 0 ? std::nullopt : own_page(object);
    if (!page && parent >= 0) page = effective_page_[parent];
    effective_page_.push_back(page);
    // Only an element's own "Pg" registers it here; an inherited page registers it when one of its
    // content kids is classified.
    if (parent >= 0) note_page(own_page(object), number);
    return number;
  }

  void note_page(std::optional<QPDFObjGen> page, int element) {
    if (!page) return;
    std::vector<int>& elements = index_.on_page[*page];
    // Only consecutive repeats are dropped, such as several content kids of one element on the
    // same page; a later repeat is harmless because elements_to_keep skips elements already kept.
    if (elements.empty() || elements.back() != element) elements.push_back(element);
  }

  void read_kids(int element) {
    QPDFObjectHandle kids = index_.elements[element].object.getKey("/K");
    for (QPDFObjectHandle item : kids_of(kids)) {
      StructureKid kid = classify(item, element);
      if (kid.kind == Kind::content) note_page(kid.page, element);
      index_.elements[element].kids.push_back(std::move(kid));
    }
  }

  StructureKid classify(QPDFObjectHandle item, int element) {
    const std::optional<QPDFObjGen> inherited = effective_page_[element];
    // An integer kid is a marked-content identifier on the element's effective page.
    if (item.isInteger()) return {item, Kind::content, -1, inherited};
    if (!item.isDictionary()) return {item, Kind::other, -1, std::nullopt};
    QPDFObjectHandle type = item.getKey("/Type");
    if (type.isNameAndEquals("/MCR")) {
      return {item, Kind::content, -1, own_page(item) ? own_page(item) : inherited};
    }
    if (type.isNameAndEquals("/OBJR"))
      return {item, Kind::content, -1, object_page(item, inherited)};
    if (!item.hasKey("/S")) return {item, Kind::other, -1, std::nullopt};
    // An element met again through the same indirect object links to its first index instead of
    // being read again, so shared or cyclic references do not repeat the walk.
    if (item.isIndirect()) {
      auto known = index_.by_object.find(item.getObjGen());
      if (known != index_.by_object.end()) return {item, Kind::element, known->second, {}};
    }
    return {item, Kind::element, add_element(item, element), {}};
  }

  // An object reference's page: its own "Pg", else the annotation's page from the map, else the
  // element's effective page.
  std::optional<QPDFObjGen> object_page(QPDFObjectHandle reference,
                                        std::optional<QPDFObjGen> inherited) {
    if (auto page = own_page(reference)) return page;
    QPDFObjectHandle object = reference.getKey("/Obj");
    if (object.isIndirect()) {
      auto found = annotation_pages_.find(object.getObjGen());
      if (found != annotation_pages_.end()) return found->second;
    }
    return inherited;
  }

  StructureIndex& index_;
  const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages_;
  std::vector<std::optional<QPDFObjGen>> effective_page_;
};

void index_parent_tree(StructureIndex& index, QPDFObjectHandle root,
                       const std::vector<QPDFObjectHandle>& pages) {
  for_each_tree_entry(root.getKey("/ParentTree"), "/Nums",
                      [&](QPDFObjectHandle key, QPDFObjectHandle value) {
                        if (key.isInteger()) index.parent_tree.emplace(key.getIntValue(), value);
                      });
  for (QPDFObjectHandle page : pages) {
    if (!page.isIndirect()) continue;
    std::vector<long long>& keys = index.parent_keys[page.getObjGen()];
    QPDFObjectHandle own = page.getKey("/StructParents");
    if (own.isInteger()) keys.push_back(own.getIntValue());
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) continue;
    for (QPDFObjectHandle annotation : annotations.aitems()) {
      QPDFObjectHandle key = annotation.getKey("/StructParent");
      if (annotation.isDictionary() && key.isInteger()) keys.push_back(key.getIntValue());
    }
  }
}

void index_ids(StructureIndex& index, QPDFObjectHandle root) {
  for_each_tree_entry(root.getKey("/IDTree"), "/Names",
                      [&](QPDFObjectHandle key, QPDFObjectHandle value) {
                        if (!value.isIndirect()) return;
                        auto element = index.by_object.find(value.getObjGen());
                        if (key.isString() && element != index.by_object.end()) {
                          index.ids.emplace_back(key.getStringValue(), element->second);
                        }
                      });
}

// The elements that serve a kept page, with their ancestors; the root first.
std::vector<int> elements_to_keep(const StructureIndex& index, const std::vector<QPDFObjGen>& kept,
                                  std::vector<char>& keep) {
  // The root is element 0 and is always kept and listed first, so its "K" is always checked for
  // cuts.
  std::vector<int> listed = {0};
  keep[0] = 1;
  for (const QPDFObjGen& page : kept) {
    auto found = index.on_page.find(page);
    if (found == index.on_page.end()) continue;
    for (int element : found->second) {
      // Climbing stops at the first element already kept, whose ancestors were marked with it, so
      // each element is listed at most once.
      for (int at = element; at >= 0 && !keep[at]; at = index.elements[at].parent) {
        keep[at] = 1;
        listed.push_back(at);
      }
    }
  }
  return listed;
}

void cut_kids(const StructureElement& element, const std::vector<char>& keep,
              const std::function<bool(QPDFObjGen)>& removed, EditLog& log) {
  std::vector<QPDFObjectHandle> staying;
  for (const StructureKid& kid : element.kids) {
    // A child element follows its keep mark; content stays unless its known page is removed, so
    // content of unknown page stays; other kids always stay.
    const bool stays = kid.kind == Kind::element   ? keep[kid.element] != 0
                       : kid.kind == Kind::content ? !(kid.page && removed(*kid.page))
                                                   : true;
    if (stays) staying.push_back(kid.item);
  }
  // Nothing is logged when every kid stays; an empty result removes "K" instead of storing an
  // empty array.
  if (staying.size() == element.kids.size()) return;
  if (staying.empty()) {
    log.remove_key(element.object, "/K");
  } else {
    log.set_key(element.object, "/K", QPDFObjectHandle::newArray(staying));
  }
}

void rebuild_parent_tree(const StructureIndex& index, QPDFObjectHandle root,
                         const std::vector<QPDFObjGen>& kept, EditLog& log) {
  if (!root.hasKey("/ParentTree")) return;
  std::vector<long long> keys;
  for (const QPDFObjGen& page : kept) {
    auto found = index.parent_keys.find(page);
    if (found != index.parent_keys.end()) {
      keys.insert(keys.end(), found->second.begin(), found->second.end());
    }
  }
  // A number tree's "Nums" lists keys in ascending order, so the kept pages' keys are sorted and
  // deduplicated; e.g. pages using 3 and 1, 3 give 1, 3. Keys without a value in the old tree are
  // left out.
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  QPDFObjectHandle numbers = QPDFObjectHandle::newArray();
  for (long long key : keys) {
    auto value = index.parent_tree.find(key);
    if (value == index.parent_tree.end()) continue;
    numbers.appendItem(QPDFObjectHandle::newInteger(key));
    numbers.appendItem(value->second);
  }
  QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
  tree.replaceKey("/Nums", numbers);
  log.set_key(root, "/ParentTree", tree);
}

void rebuild_id_tree(const StructureIndex& index, QPDFObjectHandle root,
                     const std::vector<char>& keep, EditLog& log) {
  if (!root.hasKey("/IDTree")) return;
  std::vector<std::pair<std::string, int>> staying;
  for (const auto& [key, element] : index.ids) {
    if (keep[element]) staying.emplace_back(key, element);
  }
  // A name tree lists keys in ascending order; ties on a key are ordered by element index.
  std::ranges::sort(staying);
  QPDFObjectHandle names = QPDFObjectHandle::newArray();
  for (const auto& [key, element] : staying) {
    names.appendItem(QPDFObjectHandle::newString(key));
    names.appendItem(index.elements[element].object);
  }
  QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
  tree.replaceKey("/Names", names);
  log.set_key(root, "/IDTree", tree);
}

}  // namespace

StructureIndex index_structure(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                               const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages) {
  StructureIndex index;
  // Without a dictionary "StructTreeRoot" the index stays empty, and prune_structure then changes
  // nothing.
  QPDFObjectHandle root = pdf.getTrailer().getKey("/Root").getKey("/StructTreeRoot");
  if (!root.isDictionary()) return index;
  // The tree is read before the ID tree because index_ids finds named elements through by_object.
  TreeReader(index, annotation_pages).read(root);
  index_parent_tree(index, root, pages);
  index_ids(index, root);
  return index;
}

std::vector<char> prune_structure(const StructureIndex& index, const std::vector<QPDFObjGen>& kept,
                                  const std::function<bool(QPDFObjGen)>& removed, EditLog& log) {
  std::vector<char> keep(index.elements.size(), 0);
  if (index.elements.empty()) return keep;
  for (int element : elements_to_keep(index, kept, keep)) {
    const StructureElement& staying = index.elements[element];
    cut_kids(staying, keep, removed, log);
    // A kept element other than the root that names a removed page in its own "Pg" loses that key.
    if (auto page = own_page(staying.object); element > 0 && page && removed(*page)) {
      log.remove_key(staying.object, "/Pg");
    }
  }
  const QPDFObjectHandle root = index.elements[0].object;
  rebuild_parent_tree(index, root, kept, log);
  rebuild_id_tree(index, root, keep, log);
  return keep;
}

}  // namespace tarnwick::engine::detail
