/*
 * Records each change to a dictionary key or an array as an Edit holding the container and what it
 * held before, then applies the change; keep_key records without changing anything, so a later
 * change made outside the log is reverted too. undo replays the records newest first and empties
 * the log.
 */
#include "detail/edit_log.h"

#include <ranges>

namespace tarnwick::engine::detail {

void EditLog::set_key(QPDFObjectHandle dictionary, const std::string& key, QPDFObjectHandle value) {
  keep_key(dictionary, key);
  dictionary.replaceKey(key, value);
}

void EditLog::keep_key(QPDFObjectHandle dictionary, const std::string& key) {
  std::optional<QPDFObjectHandle> was;
  if (dictionary.hasKey(key)) was = dictionary.getKey(key);
  edits_.push_back({dictionary, key, std::move(was), {}});
}

void EditLog::remove_key(QPDFObjectHandle dictionary, const std::string& key) {
  if (!dictionary.hasKey(key)) return;
  edits_.push_back({dictionary, key, dictionary.getKey(key), {}});
  dictionary.removeKey(key);
}

void EditLog::set_items(QPDFObjectHandle array, const std::vector<QPDFObjectHandle>& items) {
  edits_.push_back({array, "", std::nullopt, array.getArrayAsVector()});
  array.setArrayFromVector(items);
}

void EditLog::undo() {
  // Newest first means that a key changed twice ends up with the value recorded by its oldest
  // edit, which is the value it had before the log touched it.
  for (Edit& edit : std::views::reverse(edits_)) {
    if (edit.key.empty()) {
      edit.container.setArrayFromVector(edit.items);
    } else if (edit.was) {
      edit.container.replaceKey(edit.key, *edit.was);
    } else {
      edit.container.removeKey(edit.key);
    }
  }
  edits_.clear();
}

}  // namespace tarnwick::engine::detail
