#include "detail/page_content.h"

#include <algorithm>
#include <array>
#include <optional>

#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

// Operators whose effect outlives the text object or path that uses them and that a stamp
// does not set for itself.
bool changes_lasting_state(std::string_view op) {
  constexpr std::array<std::string_view, 10> kOperators = {"cm", "W",  "W*", "gs", "Tc",
                                                           "Tw", "Tz", "TL", "Ts", "Tr"};
  return std::ranges::find(kOperators, op) != kOperators.end();
}

bool is_white_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
  constexpr std::string_view kDelimiters = "()<>[]{}/%";
  return kDelimiters.find(c) != std::string_view::npos;
}

// Walks content-stream bytes token by token and hands every operator to `visit`. Strings,
// names, numbers, comments, arrays and dictionaries are stepped over; so is the data of
// inline images, which may hold any bytes.
class OperatorScanner {
 public:
  explicit OperatorScanner(std::string_view content) : text_(content) {}

  // The next operator, or nothing at the end.
  std::optional<std::string_view> next() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (is_white_space(c)) {
        ++at_;
      } else if (c == '%') {
        skip_comment();
      } else if (c == '(') {
        skip_literal_string();
      } else if (c == '<') {
        skip_angle_bracket();
      } else if (c == '/') {
        ++at_;
        skip_regular();
      } else if (is_delimiter(c)) {
        ++at_;
      } else {
        const size_t start = at_;
        skip_regular();
        std::string_view word = text_.substr(start, at_ - start);
        if (starts_number(word)) continue;
        if (word == "ID") skip_inline_image_data();
        return word;
      }
    }
    return std::nullopt;
  }

 private:
  static bool starts_number(std::string_view word) {
    const char c = word.front();
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  }

  void skip_regular() {
    while (at_ < text_.size() && !is_white_space(text_[at_]) && !is_delimiter(text_[at_])) ++at_;
  }

  void skip_comment() {
    while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
  }

  void skip_literal_string() {
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\\') {
        ++at_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
    }
  }

  // "<<" opens a dictionary (its entries are ordinary tokens); "<" opens a hexadecimal string.
  void skip_angle_bracket() {
    if (text_.substr(at_, 2) == "<<") {
      at_ += 2;
      return;
    }
    const size_t end = text_.find('>', at_);
    at_ = end == std::string_view::npos ? text_.size() : end + 1;
  }

  // The image data runs from the byte after "ID" and its one white-space byte up to an "EI"
  // that stands between white space and white space (or the end).
  void skip_inline_image_data() {
    size_t search = std::min(at_ + 1, text_.size());
    for (;;) {
      const size_t found = text_.find("EI", search);
      if (found == std::string_view::npos) {
        at_ = text_.size();
        return;
      }
      const bool spaced_before = found > 0 && is_white_space(text_[found - 1]);
      const bool spaced_after = found + 2 >= text_.size() || is_white_space(text_[found + 2]) ||
                                is_delimiter(text_[found + 2]);
      if (spaced_before && spaced_after) {
        at_ = found + 2;
        return;
      }
      search = found + 1;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

StreamEffect stream_effect(std::string_view content) {
  OperatorScanner scanner(content);
  StreamEffect effect;
  int64_t depth = 0;
  while (auto op = scanner.next()) {
    if (*op == "q") {
      ++depth;
    } else if (*op == "Q") {
      effect.lowest = std::min(effect.lowest, --depth);
    } else if (changes_lasting_state(*op)) {
      effect.lowest_change = std::min(effect.lowest_change, depth);
    }
  }
  effect.end = depth;
  return effect;
}

StateRepair state_repair_for_effects(const std::vector<StreamEffect>& effects) {
  int64_t depth = 0;
  int64_t lowest = 0;
  bool changed = false;
  for (const StreamEffect& effect : effects) {
    lowest = std::min(lowest, depth + effect.lowest);
    if (effect.lowest_change != std::numeric_limits<int64_t>::max() &&
        depth + effect.lowest_change <= 0) {
      changed = true;
    }
    depth += effect.end;
  }
  if (!changed && depth == 0 && lowest == 0) return {};
  // Extra "q" before the content absorb the "Q" it has too many; extra "Q" after it close
  // what it left open.
  const int64_t opening = std::min(1 - lowest, kDeepestWrapper);
  const int64_t closing = std::clamp<int64_t>(opening + depth, 1, kDeepestWrapper);
  return StateRepair{static_cast<int>(opening), static_cast<int>(closing)};
}

StateRepair state_repair_for_content(std::string_view content) {
  return state_repair_for_effects({stream_effect(content)});
}

std::optional<StreamEffect> ContentReader::effect(QPDFObjectHandle stream) {
  const auto known = effects_.find(stream.getObjGen());
  if (known != effects_.end()) return known->second;
  // Every byte decoded counts against the budget, also those of a stream that turns out too
  // large or damaged, so that no number of such streams costs more than the budget.
  const uint64_t limit = std::min(kStreamDecodeLimit, left_);
  const BoundedDecode counted = decode_within(stream, qpdf_dl_generalized, limit, nullptr);
  left_ -= counted.overflowed ? limit : counted.bytes;
  std::optional<StreamEffect> effect;
  if (counted.decoded && !counted.overflowed) {
    std::string data;
    data.reserve(counted.bytes);
    if (decode_within(stream, qpdf_dl_generalized, counted.bytes, &data).decoded) {
      effect = stream_effect(data);
    }
  }
  effects_.emplace(stream.getObjGen(), effect);
  return effect;
}

StateRepair ContentReader::state_repair(QPDFObjectHandle page) {
  std::vector<StreamEffect> effects;
  for (QPDFObjectHandle stream : contents_as_array(page).aitems()) {
    if (!stream.isStream()) continue;
    auto read = effect(stream);
    if (!read) return StateRepair{1, 1};
    effects.push_back(*read);
  }
  return state_repair_for_effects(effects);
}

QPDFObjectHandle contents_as_array(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isArray()) return contents.shallowCopy();
  QPDFObjectHandle list = QPDFObjectHandle::newArray();
  if (contents.isIndirect()) list.appendItem(contents);
  return list;
}

}  // namespace tarnwick::engine::detail
