// Dictionary entries as a file stores them. The object model answers a lookup of a key whose
// value is null, or a reference to an object that does not exist, as if the key were absent,
// and keeps a dictionary's entries sorted by key; the tools that count entries or list them in
// the file's order read them here instead.
//
// Functions keep no state beyond the StoredText they are given; a StoredText belongs to one
// call on one document and is not shared between threads.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

// Whether `dict` holds an entry for `key`, whatever its value: null, and a reference to a
// missing object, count as entries. False for anything that is not a dictionary.
bool has_entry(QPDFObjectHandle dict, const std::string& key);

// The number of entries `dict` holds, null values included; 0 for anything that is not a
// dictionary.
size_t entry_count(QPDFObjectHandle dict);

// Where the text of a document's objects is: the bytes the document was parsed from, and its
// object streams, each decoded once on first use (together they decode to no more than a
// loaded document's object streams may).
struct StoredText {
  // The file from its "%PDF-" header on, where the reader's offsets count from.
  std::string_view file;
  // Object -> the object stream that stores it, read from the cross-reference table once.
  std::optional<std::map<QPDFObjGen, int>> places{};
  // Object stream number -> its decoded text; nothing when it does not decode.
  std::map<int, std::optional<std::string>> object_streams{};
};

// The keys of `dict` in the order its stored text writes them (a key written twice takes the
// place of its last occurrence, whose value the object model keeps). `holders` are the objects
// `dict` is written in, innermost first; the first indirect one among `dict` and `holders` is
// where its text is looked for. Where the text cannot be found or does not match the
// dictionary (an object made in memory, damage the reader repaired), the keys come sorted.
// Never throws.
std::vector<std::string> keys_in_stored_order(QPDF& pdf, StoredText& text, QPDFObjectHandle dict,
                                              const std::vector<QPDFObjectHandle>& holders);

}  // namespace tarnwick::engine::detail
