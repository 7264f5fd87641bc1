// A page's content streams: what state the page's own drawing leaves behind, and adding
// content after it.
//
// Functions work on one document at a time and keep no state.
#pragma once

#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

// How a page's content must be wrapped so that content appended after it starts in the
// page's default graphics state: `opening` "q" before it and `closing` "Q" after it. Both are
// 0 when the content already restores everything it changes.
struct StateRepair {
  int opening = 0;
  int closing = 0;
  bool needed() const { return opening > 0; }
};

// Reads the page's content operations. The content leaves its state changed when, outside
// every "q"/"Q" pair, it changes the transformation ("cm"), the clipping path ("W", "W*"),
// the graphics-state parameters ("gs") or the text state that a stamp does not set itself
// ("Tc", "Tw", "Tz", "TL", "Ts", "Tr"), or when its "q" and "Q" do not pair up. Content that
// cannot be decoded counts as leaving its state changed.
StateRepair state_repair(QPDFObjectHandle page);

// The same decision for decoded content bytes.
StateRepair state_repair_for_content(std::string_view content);

// The page's "Contents" as a list of references: the stream a reference names, the elements
// of an array (also one given by reference), nothing for anything else.
QPDFObjectHandle contents_as_array(QPDFObjectHandle page);

}  // namespace tarnwick::engine::detail
