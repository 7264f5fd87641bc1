#include "detail/read_losses.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

using QOH = QPDFObjectHandle;

// Objects qpdf read as null after warning about them, each with the first of those warnings.
using LostObjects = std::map<QPDFObjGen, std::string>;

// The warning's own words, without the "object {n}/{g}: " that some of them begin with.
std::string reason_of(const QPDFExc& warning) {
  const std::string& detail = warning.getMessageDetail();
  if (detail.starts_with("object ")) {
    const size_t colon = detail.find(": ");
    if (colon != std::string::npos) return detail.substr(colon + 2);
  }
  return detail;
}

Result<LostObjects> lost_objects(QPDF& pdf) {
  LostObjects lost;
  if (!pdf.anyWarnings()) return lost;
  LostObjects warned;
  for (const QPDFExc& warning : pdf.getWarnings()) {
    if (is_allocation_failure(warning)) return fail(Error::out_of_memory());
    if (auto id = warned_object(warning)) warned.emplace(*id, reason_of(warning));
  }
  for (auto& [id, reason] : warned) {
    if (pdf.getObject(id).isNull()) lost.emplace(id, std::move(reason));
  }
  return lost;
}

Error lost_page(size_t number, QPDFObjGen id, const std::string& reason) {
  return Error(ErrorCode::invalid_pdf, fmt::format("Page {} could not be read: object {} {}: {}",
                                                   number, id.getObj(), id.getGen(), reason));
}

// Names the page itself, or the nearest object that holds it when it is written inline.
Error too_deep_page(size_t number, PageSlot slot) {
  const std::string reason =
      fmt::format("page tree nested more than {} levels deep", kMaximumPageTreeDepth);
  for (QOH named : {slot.object, slot.node}) {
    if (named.isIndirect()) return lost_page(number, named.getObjGen(), reason);
  }
  return Error(ErrorCode::invalid_pdf,
               fmt::format("Page {} could not be read: {}", number, reason));
}

bool is_other_page(QOH object, QOH page) {
  return object.isDictionary() && object.getObjGen() != page.getObjGen() &&
         object.getKey("/Type").isNameAndEquals("/Page");
}

// The first lost object that `page` reaches, not counting what it reaches through "Parent" (the
// page tree above it) or through other pages (a link's destination), which are checked as pages
// of their own. `whole` holds the objects found whole so far, which need no second look.
std::optional<QPDFObjGen> first_hole(QOH page, const LostObjects& lost,
                                     std::set<QPDFObjGen>& whole) {
  std::vector<QOH> pending{page};
  while (!pending.empty()) {
    QOH object = pending.back();
    pending.pop_back();
    if (object.isIndirect()) {
      if (lost.contains(object.getObjGen())) return object.getObjGen();
      if (is_other_page(object, page) || !whole.insert(object.getObjGen()).second) continue;
    }
    if (object.isArray()) {
      for (QOH item : object.aitems()) pending.push_back(item);
    } else if (object.isDictionary() || object.isStream()) {
      // Not ditems(): it leaves out the entries whose value is null, the lost ones among them.
      for (auto& [key, value] : (object.isStream() ? object.getDict() : object).getDictAsMap()) {
        if (key != "/Parent") pending.push_back(value);
      }
    }
  }
  return std::nullopt;
}

// Walks the page slots: a page must lie within the walk's depth and, when holes count, reach no
// lost object, and a slot that is not a dictionary must not stand for an object that was lost
// or that the file lacks.
class PageCheck {
 public:
  PageCheck(QPDF& pdf, const LostObjects& lost, bool holes_count)
      : pdf_(pdf), lost_(lost), holes_count_(holes_count) {}

  void visit(const PageSlot& slot) {
    QOH object = slot.object;
    if (object.isDictionary() && !slot.too_deep) ++readable_;
    if (failure_) return;
    if (object.isDictionary()) {
      ++pages_;
      if (slot.too_deep) {
        failure_ = too_deep_page(pages_, slot);
        too_deep_ = true;
      } else if (holes_count_ && !lost_.empty()) {
        if (auto hole = first_hole(object, lost_, whole_)) {
          failure_ = lost_page(pages_, *hole, lost_.at(*hole));
        }
      }
    } else if (holes_count_ && object.isIndirect() && object.isNull()) {
      visit_null_reference(object.getObjGen());
    }
  }

  // The pages that can be read.
  size_t readable() const { return readable_; }
  const std::optional<Error>& failure() const { return failure_; }
  // The failure is a page below the walk's depth.
  bool too_deep() const { return too_deep_; }

 private:
  void visit_null_reference(QPDFObjGen id) {
    if (auto found = lost_.find(id); found != lost_.end()) {
      failure_ = lost_page(++pages_, id, found->second);
    } else if (!stored().contains(id)) {
      failure_ = lost_page(++pages_, id, "not found");
    }
    // Otherwise the file itself holds a null there: nothing was lost.
  }

  const std::map<QPDFObjGen, QPDFXRefEntry>& stored() {
    if (!stored_) stored_ = pdf_.getXRefTable();
    return *stored_;
  }

  QPDF& pdf_;
  const LostObjects& lost_;
  const bool holes_count_;
  std::set<QPDFObjGen> whole_;
  std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> stored_;
  size_t pages_ = 0;
  size_t readable_ = 0;
  std::optional<Error> failure_;
  bool too_deep_ = false;
};

// The entry `key` of a dictionary; null for anything else (qpdf warns when asked for a key of a
// non-dictionary).
QOH entry_of(QOH object, const char* key) {
  return object.isDictionary() ? object.getKey(key) : QOH::newNull();
}

bool lost_reference(QOH entry, const LostObjects& lost) {
  return entry.isIndirect() && lost.contains(entry.getObjGen());
}

// When the catalog or the page-tree root is lost, so is every page.
bool page_tree_lost(QPDF& pdf, const LostObjects& lost) {
  QOH catalog = pdf.getTrailer().getKey("/Root");
  return lost_reference(catalog, lost) || lost_reference(entry_of(catalog, "/Pages"), lost);
}

bool page_tree_lists_kids(QPDF& pdf) {
  QOH kids = entry_of(entry_of(pdf.getTrailer().getKey("/Root"), "/Pages"), "/Kids");
  return kids.isArray() && kids.getArrayNItems() > 0;
}

}  // namespace

Error no_readable_pages() { return Error(ErrorCode::invalid_pdf, "The PDF has no readable pages"); }

Status check_nothing_lost(QPDF& pdf, Use use) {
  return guarded([&]() -> Status {
    auto lost = lost_objects(pdf);
    if (!lost) return fail(lost.error());
    if (page_tree_lost(pdf, *lost)) return fail(no_readable_pages());
    PageCheck check(pdf, *lost, use == Use::saving);
    visit_page_slots(pdf, [&](const PageSlot& slot) { check.visit(slot); });
    // A tree whose every page lies too deep has none to read, rather than a first one lost.
    if (check.too_deep() && check.readable() == 0) return fail(no_readable_pages());
    if (check.failure()) return fail(*check.failure());
    if (check.readable() == 0 && page_tree_lists_kids(pdf)) return fail(no_readable_pages());
    return {};
  });
}

}  // namespace tarnwick::engine::detail
