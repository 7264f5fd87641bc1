// A page's content streams: what state the page's own drawing leaves behind, and adding
// content after it.
//
// Functions work on one document at a time and keep no state; a ContentReader belongs to one
// run over one document.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Wrappers are never deeper than this: content that closes or leaves open more than this many
// saved states is hostile or broken, and the stamp then trusts the rest to the viewer.
inline constexpr int64_t kDeepestWrapper = 1024;

// What one content stream does with the saved graphics states, from its start: the lowest
// nesting a "Q" takes it to (0 when never below the start), the nesting at its end, and the
// lowest nesting at which it changes a lasting state (none: the largest value).
struct StreamEffect {
  int64_t lowest = 0;
  int64_t end = 0;
  int64_t lowest_change = std::numeric_limits<int64_t>::max();
};

// Reads content operations. The content leaves its state changed when, outside every "q"/"Q"
// pair, it changes the transformation ("cm"), the clipping path ("W", "W*"), the
// graphics-state parameters ("gs") or the text state that a stamp does not set itself ("Tc",
// "Tw", "Tz", "TL", "Ts", "Tr"), or when its "q" and "Q" do not pair up.
StreamEffect stream_effect(std::string_view content);

// The wrapping that content made of streams with these effects, one after another, needs (each
// count at most kDeepestWrapper).
StateRepair state_repair_for_effects(const std::vector<StreamEffect>& effects);

// The same for one piece of decoded content.
StateRepair state_repair_for_content(std::string_view content);

// What one run over a document's pages decodes to tell which need wrapping, all pages together
// and each shared stream once: a page's content is rarely more than a few MiB, and a stream
// that hundreds of pages share is read once. Past it, pages are wrapped without being read.
inline constexpr uint64_t kContentReadBudget = 256ull << 20;

// Reads the content of the pages of one document for their wrappers, each content stream once
// however many pages share it, and decodes at most `budget` bytes for all of them together
// (every stream at most kStreamDecodeLimit). A page whose content cannot be read within that,
// or cannot be decoded, counts as leaving its state changed.
class ContentReader {
 public:
  explicit ContentReader(uint64_t budget) : left_(budget) {}

  StateRepair state_repair(QPDFObjectHandle page);

 private:
  std::optional<StreamEffect> effect(QPDFObjectHandle stream);

  uint64_t left_;
  std::map<QPDFObjGen, std::optional<StreamEffect>> effects_;
};

// The page's "Contents" as a list of references: the stream a reference names, the elements
// of an array (also one given by reference), nothing for anything else.
QPDFObjectHandle contents_as_array(QPDFObjectHandle page);

}  // namespace tarnwick::engine::detail
