// Changes to a document's dictionaries and arrays, remembered so that they can be undone: a
// split cuts every part from one document read once, and each part's changes must be gone
// before the next part is cut.
//
// Engine-internal (includes qpdf). A log belongs to one document and one thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

class EditLog {
 public:
  // Sets `key` of `dictionary` (a dictionary, or a stream's dictionary) to `value`.
  void set_key(QPDFObjectHandle dictionary, const std::string& key, QPDFObjectHandle value);
  // Remembers `key` of `dictionary` as it is now, for the undo to give back whatever changes it
  // later without the log (its absence included).
  void keep_key(QPDFObjectHandle dictionary, const std::string& key);
  // Removes `key` from `dictionary`; nothing happens when it has no such key.
  void remove_key(QPDFObjectHandle dictionary, const std::string& key);
  // Replaces every item of `array`.
  void set_items(QPDFObjectHandle array, const std::vector<QPDFObjectHandle>& items);
  // Undoes every change, the last first, and empties the log.
  void undo();

 private:
  struct Edit {
    QPDFObjectHandle container;
    std::string key;                      // empty for an array
    std::optional<QPDFObjectHandle> was;  // a dictionary's value; none: it had no such key
    std::vector<QPDFObjectHandle> items;  // an array's items
  };
  std::vector<Edit> edits_;
};

}  // namespace tarnwick::engine::detail
