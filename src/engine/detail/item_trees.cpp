/*
 * Indexes a document's outline or form-field tree from its root in breadth-first order, then cuts
 * it down to the kept pages, writing every change through the EditLog. index_outline and
 * index_fields record each item's parent, kids and served object, then file items by page through
 * sort_by_page. prune_outline and prune_fields mark the items that kept pages need, plus their
 * ancestors, and relink or refilter only the parents that lost a kid. Kids always have higher
 * indexes than their parents, so walking the staying items from the highest index down handles
 * every kid before its parent.
 */
#include "detail/item_trees.h"

#include <algorithm>
#include <functional>
#include <set>

namespace tarnwick::engine::detail {
namespace {

// Appends an item whose index is its position and registers it with its parent. by_object uses
// emplace, so if the same indirect object were added twice, the first index would stay.
int add_item(ItemTree& tree, QPDFObjectHandle object, int parent,
             std::optional<QPDFObjGen> target) {
  const int number = static_cast<int>(tree.items.size());
  tree.items.push_back({object, parent, {}, target});
  if (parent >= 0) tree.items[parent].kids.push_back(number);
  if (object.isIndirect()) tree.by_object.emplace(object.getObjGen(), number);
  return number;
}

// Whether an object met in a tree walk is new: direct objects always are.
bool first_visit(std::set<QPDFObjGen>& visited, QPDFObjectHandle object) {
  // Guards the walks against loops and shared items: an indirect object reached a second time, for
  // example through a looping "Next" chain or a kid listed twice, is skipped.
  return !object.isIndirect() || visited.insert(object.getObjGen()).second;
}

// The items that stay, and their indexes from the last to the first (kids before parents).
struct Staying {
  // One entry per item, 1 when the item stays.
  std::vector<char> keep;
  std::vector<int> listed;
};

Staying items_to_keep(const ItemTree& tree, const std::vector<QPDFObjGen>& kept) {
  Staying staying{std::vector<char>(tree.items.size(), 0), {}};
  if (tree.items.empty()) return staying;
  // Climbs from an item towards the root and stops at the first item already kept, so each item is
  // marked and listed at most once.
  auto mark = [&](int item) {
    for (int at = item; at >= 0 && !staying.keep[at]; at = tree.items[at].parent) {
      staying.keep[at] = 1;
      staying.listed.push_back(at);
    }
  };
  // The root always stays.
  mark(0);
  for (int item : tree.always) mark(item);
  for (const QPDFObjGen& page : kept) {
    auto found = tree.by_page.find(page);
    if (found == tree.by_page.end()) continue;
    for (int item : found->second) mark(item);
  }
  // Kids have higher indexes than their parents, so descending order lists every kid before its
  // parent.
  std::ranges::sort(staying.listed, std::greater<>());
  return staying;
}

// Files each item under the page it serves, or among those that always stay.
void sort_by_page(ItemTree& tree, const std::set<QPDFObjGen>& pages) {
  // Starts at 1 because the root serves nothing. An item with kids and no kept-page target is
  // filed nowhere and stays only through a kid; a childless item whose target is not one of
  // `pages` always stays.
  for (size_t i = 1; i < tree.items.size(); ++i) {
    const TreeItem& item = tree.items[i];
    if (item.target && pages.contains(*item.target)) {
      tree.by_page[*item.target].push_back(static_cast<int>(i));
    } else if (item.kids.empty()) {
      tree.always.push_back(static_cast<int>(i));
    }
  }
}

std::vector<int> staying_kids(const TreeItem& item, const std::vector<char>& keep) {
  std::vector<int> kids;
  for (int kid : item.kids) {
    if (keep[kid]) kids.push_back(kid);
  }
  return kids;
}

void set_or_remove(EditLog& log, QPDFObjectHandle item, const std::string& key,
                   const std::vector<int>& kids, int position, const ItemTree& outline) {
  // An out-of-range position removes the key: -1 before the first kid, or the size after the last.
  // With no kids left, both "First" and "Last" go.
  if (position < 0 || position >= static_cast<int>(kids.size())) {
    log.remove_key(item, key);
  } else {
    log.set_key(item, key, outline.items[kids[position]].object);
  }
}

void link_kids(const ItemTree& outline, const TreeItem& item, const std::vector<int>& kids,
               EditLog& log) {
  // For example, kids {4, 7} give last = 1: item 4 loses "Prev" and points "Next" at 7, and item 7
  // points "Prev" at 4 and loses "Next".
  const int last = static_cast<int>(kids.size()) - 1;
  set_or_remove(log, item.object, "/First", kids, 0, outline);
  set_or_remove(log, item.object, "/Last", kids, last, outline);
  for (int position = 0; position <= last; ++position) {
    QPDFObjectHandle kid = outline.items[kids[position]].object;
    set_or_remove(log, kid, "/Prev", kids, position - 1, outline);
    set_or_remove(log, kid, "/Next", kids, position + 1, outline);
  }
}

long long count_of(QPDFObjectHandle item) {
  QPDFObjectHandle count = item.getKey("/Count");
  // A missing or non-integer "Count" reads as 0, which visible_counts treats as not open.
  return count.isInteger() ? count.getIntValue() : 0;
}

// The "Count" of every item that stays: how many items below it are shown while it is open.
std::vector<long long> visible_counts(const ItemTree& outline, const Staying& staying) {
  const std::vector<char>& keep = staying.keep;
  std::vector<long long> visible(outline.items.size(), 0);
  // Because kids come first in listed, visible[kid] is final before its parent adds it. For
  // example, a parent with one closed kid and one open kid showing 3 gets 1 + (1 + 3) = 5.
  for (int i : staying.listed) {
    for (int kid : outline.items[i].kids) {
      if (!keep[kid]) continue;
      const bool open = count_of(outline.items[kid].object) > 0;
      visible[i] += 1 + (open ? visible[kid] : 0);
    }
  }
  return visible;
}

void update_count(QPDFObjectHandle item, long long visible, bool is_root, EditLog& log) {
  const long long was = count_of(item);
  // A closed item stays closed; its negative count tells how many it would show.
  const long long now = !is_root && was < 0 ? -visible : visible;
  if (now == was) return;
  // A count of 0 is expressed by removing the key.
  if (now == 0) {
    log.remove_key(item, "/Count");
  } else {
    log.set_key(item, "/Count", QPDFObjectHandle::newInteger(now));
  }
}

std::optional<QPDFObjGen> widget_page(QPDFObjectHandle field,
                                      const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages) {
  // The annotation-page map wins. Otherwise, a field that is itself a widget with an indirect "P"
  // serves that page.
  if (field.isIndirect()) {
    auto found = annotation_pages.find(field.getObjGen());
    if (found != annotation_pages.end()) return found->second;
  }
  QPDFObjectHandle page = field.getKey("/P");
  if (field.getKey("/Subtype").isNameAndEquals("/Widget") && page.isIndirect()) {
    return page.getObjGen();
  }
  return std::nullopt;
}

void keep_listed(QPDFObjectHandle holder, const std::string& key, const ItemTree& fields,
                 const std::vector<char>& keep, EditLog& log) {
  QPDFObjectHandle list = holder.getKey(key);
  if (!list.isArray()) return;
  std::vector<QPDFObjectHandle> staying;
  for (QPDFObjectHandle item : list.aitems()) {
    // Entries the tree does not know, whether direct ones or indirect objects never indexed, are
    // kept unchanged; only indexed items that were cut are dropped.
    auto known =
        item.isIndirect() ? fields.by_object.find(item.getObjGen()) : fields.by_object.end();
    if (known == fields.by_object.end() || keep[known->second]) staying.push_back(item);
  }
  // The array is rewritten only when something was dropped, so an untouched list logs no edit.
  if (staying.size() != static_cast<size_t>(list.getArrayNItems())) {
    log.set_key(holder, key, QPDFObjectHandle::newArray(staying));
  }
}

}  // namespace

void drop_destination(QPDFObjectHandle item, EditLog& log) {
  // Only one of the two keys is removed: "Dest" when present, otherwise "A".
  if (item.hasKey("/Dest")) {
    log.remove_key(item, "/Dest");
  } else {
    log.remove_key(item, "/A");
  }
}

ItemTree index_outline(QPDF& pdf, const NamedDestinations& named,
                       const std::set<QPDFObjGen>& pages) {
  ItemTree outline;
  QPDFObjectHandle root = pdf.getTrailer().getKey("/Root").getKey("/Outlines");
  if (!root.isDictionary()) return outline;
  std::set<QPDFObjGen> visited;
  // Marking the root first stops a chain that loops back to it.
  first_visit(visited, root);
  add_item(outline, root, -1, std::nullopt);
  // The vector grows during the loop: each item's "First"/"Next" chain is appended as its kids, so
  // kids follow their parents. A chain ends at a non-dictionary or at an object already visited.
  for (size_t i = 0; i < outline.items.size(); ++i) {
    QPDFObjectHandle kid = outline.items[i].object.getKey("/First");
    while (kid.isDictionary() && first_visit(visited, kid)) {
      add_item(outline, kid, static_cast<int>(i), destination_target(item_destination(kid), named));
      kid = kid.getKey("/Next");
    }
  }
  sort_by_page(outline, pages);
  return outline;
}

ItemTree index_fields(QPDF& pdf, const std::map<QPDFObjGen, QPDFObjGen>& annotation_pages,
                      const std::set<QPDFObjGen>& pages) {
  ItemTree fields;
  QPDFObjectHandle form = pdf.getTrailer().getKey("/Root").getKey("/AcroForm");
  if (!form.isDictionary()) return fields;
  add_item(fields, form, -1, std::nullopt);
  std::set<QPDFObjGen> visited;
  for (size_t i = 0; i < fields.items.size(); ++i) {
    // The root lists its fields under "Fields"; every field below it lists its kids under "Kids".
    QPDFObjectHandle kids = fields.items[i].object.getKey(i == 0 ? "/Fields" : "/Kids");
    if (!kids.isArray()) continue;
    for (QPDFObjectHandle kid : kids.aitems()) {
      if (!kid.isDictionary() || !first_visit(visited, kid)) continue;
      add_item(fields, kid, static_cast<int>(i), widget_page(kid, annotation_pages));
    }
  }
  sort_by_page(fields, pages);
  return fields;
}

std::vector<char> prune_outline(const ItemTree& outline, const std::vector<QPDFObjGen>& kept,
                                const std::function<bool(QPDFObjGen)>& removed, EditLog& log) {
  const Staying staying = items_to_keep(outline, kept);
  const std::vector<long long> visible = visible_counts(outline, staying);
  for (int i : staying.listed) {
    const TreeItem& item = outline.items[i];
    const std::vector<int> kids = staying_kids(item, staying.keep);
    // Only parents that lost a kid are relinked; untouched chains keep their links.
    if (kids.size() != item.kids.size()) link_kids(outline, item, kids, log);
    update_count(item.object, visible[i], i == 0, log);
    // An item that stays although its target is a page no longer kept loses its destination. The
    // root is skipped because it has no target.
    if (i > 0 && item.target && removed(*item.target)) drop_destination(item.object, log);
  }
  return staying.keep;
}

std::vector<char> prune_fields(const ItemTree& fields, const std::vector<QPDFObjGen>& kept,
                               EditLog& log) {
  const Staying staying = items_to_keep(fields, kept);
  for (int i : staying.listed) {
    const TreeItem& field = fields.items[i];
    if (staying_kids(field, staying.keep).size() != field.kids.size()) {
      keep_listed(field.object, i == 0 ? "/Fields" : "/Kids", fields, staying.keep, log);
    }
  }
  // The calculation order is filtered on the root regardless of whether "Fields" changed, since a
  // cut field may sit anywhere in the tree.
  if (!fields.items.empty()) keep_listed(fields.items[0].object, "/CO", fields, staying.keep, log);
  return staying.keep;
}

}  // namespace tarnwick::engine::detail
