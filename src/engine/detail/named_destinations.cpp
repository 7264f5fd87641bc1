#include "detail/named_destinations.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "detail/destinations.h"

namespace tarnwick::engine::detail {
namespace {

using QOH = QPDFObjectHandle;

// The destination a named entry gives: an array, or a dictionary's "D" array.
QOH destination_of(QOH value) {
  if (value.isDictionary()) value = value.getKey("/D");
  return value.isArray() ? value : QOH::newNull();
}

// Whether an indirect object has been met before; direct objects live inside one that was met
// once, so they are met once too.
bool seen_before(QOH object, std::set<QPDFObjGen>& seen) {
  return object.isIndirect() && !seen.insert(object.getObjGen()).second;
}

// The document's destination names, read on first use.
class DestinationNames {
 public:
  explicit DestinationNames(QPDF& pdf) : pdf_(pdf) {}

  // The destination that `name` (a name or a string) leads to: the one the "Dests" dictionary
  // gives it, else the one its name tree gives; null when the document gives none.
  QOH find(QOH name) {
    if (!named_) named_ = named_destinations(pdf_);
    const std::string key = name.isName() ? name.getName().substr(1) : name.getStringValue();
    if (QOH found = destination_in(named_->by_name, "/" + key); !found.isNull()) return found;
    return destination_in(named_->by_string, key);
  }

 private:
  static QOH destination_in(const std::map<std::string, QOH>& table, const std::string& key) {
    auto found = table.find(key);
    return found == table.end() ? QOH::newNull() : destination_of(found->second);
  }

  QPDF& pdf_;
  std::optional<NamedDestinations> named_;
};

bool is_name(QOH value) { return value.isName() || value.isString(); }

// Writes out the destination that `holder`'s entry `key` names, when the document gives one.
void write_out(QOH holder, const char* key, DestinationNames& names) {
  QOH value = holder.getKey(key);
  if (!is_name(value)) return;
  QOH destination = names.find(value);
  if (destination.isNull()) return;
  holder.replaceKey(key, destination.isIndirect() ? destination : destination.shallowCopy());
}

class LinkWalk {
 public:
  explicit LinkWalk(QPDF& pdf) : names_(pdf) {}

  void page(QOH page) {
    if (seen_before(page, seen_)) return;
    additional_actions(page);
    QOH annotations = page.getKey("/Annots");
    if (!annotations.isArray() || seen_before(annotations, seen_)) return;
    for (QOH annotation : annotations.aitems()) this->annotation(annotation);
  }

 private:
  void annotation(QOH annotation) {
    if (!annotation.isDictionary() || seen_before(annotation, seen_)) return;
    write_out(annotation, "/Dest", names_);
    actions(annotation.getKey("/A"));
    additional_actions(annotation);
  }

  void additional_actions(QOH holder) {
    QOH triggers = holder.getKey("/AA");
    if (!triggers.isDictionary() || seen_before(triggers, seen_)) return;
    for (auto& [trigger, action] : triggers.ditems()) actions(action);
  }

  // An action and those that follow it through "Next" (an action or an array of them).
  void actions(QOH first) {
    std::vector<QOH> pending{first};
    while (!pending.empty()) {
      QOH action = pending.back();
      pending.pop_back();
      if (seen_before(action, seen_)) continue;
      if (action.isArray()) {
        for (QOH item : action.aitems()) pending.push_back(item);
        continue;
      }
      if (!action.isDictionary()) continue;
      if (action.getKey("/S").isNameAndEquals("/GoTo")) write_out(action, "/D", names_);
      pending.push_back(action.getKey("/Next"));
    }
  }

  DestinationNames names_;
  std::set<QPDFObjGen> seen_;
};

}  // namespace

void write_out_named_destinations(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
  LinkWalk walk(pdf);
  for (QOH page : pages) walk.page(page);
}

}  // namespace tarnwick::engine::detail
