#include "detail/strict_json.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace tarnwick::updater::detail {
namespace {

using nlohmann::json;

// Hands the text to nlohmann's parser byte by byte and counts how far it has read, which is
// how the reader below learns where each token ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* begin, std::size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char* begin_;
  std::size_t* consumed_;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// nlohmann's parser reports events; this builds the value from them, refuses a repeated key
// and notes where the members of the top-level value end.
class StrictReader {
 public:
  StrictReader(std::string_view text, const std::size_t* consumed)
      : text_(text), consumed_(consumed) {}

  bool null() { return add(nullptr, token_end()); }
  bool boolean(bool value) { return add(value, token_end()); }
  bool number_integer(json::number_integer_t value) { return add(value, number_end()); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value, number_end()); }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return add(value, number_end());
  }
  bool string(json::string_t& value) { return add(std::move(value), token_end()); }
  bool binary(json::binary_t&) { return refuse("binary values are not JSON", token_end()); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& name) {
    Container& object = open_.back();
    if (!object.keys.insert(name).second) {
      return refuse(fmt::format("duplicate field `{}`", name), token_end());
    }
    object.key = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) {
    return refuse(description_of(error.what()), position);
  }

  Result<StrictJson> result() && {
    if (failure_) return fail(std::move(*failure_));
    return std::move(result_);
  }

 private:
  struct Container {
    json* value;
    std::set<std::string> keys;
    std::string key;
  };

  std::size_t token_end() const { return *consumed_; }

  // The parser reads one byte past a number (unless the text ends there) before reporting it.
  std::size_t number_end() const {
    const std::size_t end = *consumed_;
    if (end > 0 && end <= text_.size() && !is_number_byte(text_[end - 1])) return end - 1;
    return end;
  }

  // nlohmann's message without its "[json.exception...] parse error at line 1, column 2: "
  // lead, which names a position this reader states in its own form.
  static std::string description_of(std::string_view what) {
    const std::size_t column = what.find("column ");
    const std::size_t colon = column == std::string_view::npos ? column : what.find(": ", column);
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    return std::string(what);
  }

  bool refuse(std::string problem, std::size_t offset) {
    if (!failure_) failure_ = base::lossy_utf8(problem) + position_suffix(text_, offset);
    return false;
  }

  json* place(json value) {
    if (open_.empty()) {
      result_.value = std::move(value);
      return &result_.value;
    }
    Container& parent = open_.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    json& slot = (*parent.value)[parent.key];
    slot = std::move(value);
    return &slot;
  }

  // Notes the end of a finished value that is the top-level value or one of its members.
  void note_end(std::size_t offset) {
    if (open_.empty()) {
      result_.end = offset;
    } else if (open_.size() == 1) {
      const Container& top = open_.front();
      if (top.value->is_array()) {
        result_.element_ends.push_back(offset);
      } else {
        result_.member_ends[top.key] = offset;
      }
    }
  }

  bool add(json value, std::size_t end) {
    place(std::move(value));
    note_end(end);
    return true;
  }

  bool open(json empty) {
    json* value = place(std::move(empty));
    open_.push_back(Container{value, {}, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    note_end(token_end());
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  // The containers being filled, outermost first; nlohmann::json keeps objects in a std::map,
  // so pointers to members stay valid while siblings are added.
  std::vector<Container> open_;
  StrictJson result_;
  std::optional<std::string> failure_;
};

}  // namespace

Result<StrictJson> parse_strict_json(std::string_view text) {
  std::size_t consumed = 0;
  StrictReader reader(text, &consumed);
  const char* begin = text.data();
  json::sax_parse(CountingIterator(begin, begin, &consumed),
                  CountingIterator(begin + text.size(), begin, &consumed), &reader,
                  json::input_format_t::json, /*strict=*/true);
  return std::move(reader).result();
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t column =
      last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return fmt::format(" at line {} column {}", line, column);
}

}  // namespace tarnwick::updater::detail
