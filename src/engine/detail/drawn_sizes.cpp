#include "detail/drawn_sizes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "detail/content_lexer.h"
#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

// Numbers of content and of form matrices are single-precision in the reader; the widening
// keeps that precision visible in the arithmetic that follows.
double widened(float value) { return static_cast<double>(value); }

std::optional<double> direct_number(QPDFObjectHandle object) {
  if (object.isIndirect()) return std::nullopt;
  if (object.isInteger()) return widened(static_cast<float>(object.getIntValue()));
  if (object.isReal()) return widened(static_cast<float>(object.getNumericValue()));
  return std::nullopt;
}

bool is_direct_name(QPDFObjectHandle object, const char* name) {
  return !object.isIndirect() && object.isNameAndEquals(name);
}

// One operand as far as the walk cares: a number, a name (its text as the content writes it),
// or anything else.
struct Operand {
  enum class Kind { number, name, other } kind = Kind::other;
  double number = 0;
  std::string_view name;
};

// The operands of the operation being read, as far as an operator of the walk reads them: how
// many, the first ("Do" names its XObject) and the last six ("cm" takes exactly six numbers).
// Content may hold any number of operands before an operator; they cost nothing here.
class Operands {
 public:
  void push(const Operand& operand) {
    if (count_ == 0) first_ = operand;
    last_[count_ % last_.size()] = operand;
    ++count_;
  }
  void clear() { count_ = 0; }
  size_t size() const { return count_; }
  const Operand& front() const { return first_; }

  // The six operands of a "cm" when there are six and all are numbers.
  std::optional<Matrix> matrix() const {
    if (count_ != 6) return std::nullopt;
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
      if (last_[i].kind != Operand::Kind::number) return std::nullopt;
      v[i] = last_[i].number;
    }
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }

 private:
  size_t count_ = 0;
  Operand first_;
  std::array<Operand, 6> last_;
};

// Tracks "q", "Q" and "cm" of one stream and notes every "Do". Saved states are kept as runs of
// one matrix, so that content saving the same state over and over ("q q q …") costs no memory
// per "q".
class GraphicsState {
 public:
  explicit GraphicsState(const Matrix& start) : start_(start), current_(start) {}

  void apply(std::string_view op, const Operands& operands, std::vector<Draw>& draws) {
    if (op == "q") {
      save();
    } else if (op == "Q") {
      restore();
    } else if (op == "cm") {
      if (auto m = operands.matrix()) current_ = concat_matrix(*m, current_);
    } else if (op == "Do") {
      if (operands.size() > 0 && operands.front().kind == Operand::Kind::name) {
        draws.push_back({operands.front().name, current_});
      }
    }
  }

 private:
  struct SavedRun {
    Matrix matrix;
    uint64_t count = 0;
  };

  void save() {
    if (saved_.empty() || !(saved_.back().matrix == current_)) saved_.push_back({current_, 0});
    ++saved_.back().count;
  }

  void restore() {
    if (saved_.empty()) {
      current_ = start_;
      return;
    }
    current_ = saved_.back().matrix;
    if (--saved_.back().count == 0) saved_.pop_back();
  }

  Matrix start_;
  Matrix current_;
  std::vector<SavedRun> saved_;
};

// The reader keeps integers as 64 bits and refuses larger ones; reals it reads as doubles.
std::optional<Operand> number_operand(const engine::detail::ContentToken& token) {
  std::string_view text = token.text;
  if (text.front() == '+') text.remove_prefix(1);
  const char* const first = text.data();
  const char* const last = first + text.size();
  Operand operand;
  operand.kind = Operand::Kind::number;
  if (token.type == engine::detail::ContentTokenType::integer) {
    int64_t value = 0;
    if (std::from_chars(first, last, value).ec != std::errc()) return std::nullopt;
    operand.number = widened(static_cast<float>(value));
    return operand;
  }
  double value = 0;
  if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) {
    // Beyond a double's range either way; as a float, infinite or zero.
    const bool whole = text.find_first_of("123456789") < text.find('.');
    value = whole ? std::numeric_limits<double>::infinity() : 0.0;
    if (text.front() == '-') value = -value;
  }
  operand.number = widened(static_cast<float>(value));
  return operand;
}

}  // namespace

// Parses the whole stream first and returns its draws only when every token was good, so that
// damaged content contributes nothing rather than a misread prefix.
std::optional<std::vector<Draw>> content_draws(std::string_view content, const Matrix& start,
                                               size_t most_draws) {
  using engine::detail::ContentTokenType;
  engine::detail::ContentLexer lexer(content);
  GraphicsState state(start);
  std::vector<Draw> draws;
  Operands operands;
  std::vector<bool> open;  // unclosed arrays (true) and dictionaries (false)
  for (;;) {
    const engine::detail::ContentToken token = lexer.next();
    switch (token.type) {
      case ContentTokenType::end:
        if (!open.empty()) return std::nullopt;
        return draws;
      case ContentTokenType::bad:
      case ContentTokenType::inline_image:
        return std::nullopt;
      case ContentTokenType::array_open:
      case ContentTokenType::dictionary_open:
        if (open.empty()) operands.push({});
        open.push_back(token.type == ContentTokenType::array_open);
        break;
      case ContentTokenType::array_close:
      case ContentTokenType::dictionary_close:
        if (open.empty() || open.back() != (token.type == ContentTokenType::array_close)) {
          return std::nullopt;
        }
        open.pop_back();
        break;
      case ContentTokenType::integer:
      case ContentTokenType::real: {
        auto number = number_operand(token);
        if (!number) return std::nullopt;
        if (open.empty()) operands.push(*number);
        break;
      }
      case ContentTokenType::name:
        if (open.empty()) operands.push({Operand::Kind::name, 0, token.text});
        break;
      case ContentTokenType::word:
        if (!open.empty()) break;  // part of a composite operand
        state.apply(token.text, operands, draws);
        if (draws.size() > most_draws) return draws;
        operands.clear();
        // Inline image data runs up to "EI"; without one the stream is damaged.
        if (token.text == "ID" && lexer.inline_image().type == ContentTokenType::bad) {
          return std::nullopt;
        }
        break;
      case ContentTokenType::other:
        if (open.empty()) operands.push({});
        break;
    }
  }
}

namespace {

std::optional<std::string> decoded_content(QPDFObjectHandle stream,
                                           uint64_t limit = engine::detail::kStreamDecodeLimit) {
  return engine::detail::decoded_stream_data(stream, qpdf_dl_specialized, limit);
}

void record_size(QPDFObjGen image, DrawnSize size, DrawnSizeMap& sizes) {
  auto [entry, added] = sizes.try_emplace(image, size);
  if (added) return;
  entry->second.width = std::max(entry->second.width, size.width);
  entry->second.height = std::max(entry->second.height, size.height);
}

void record_image(QPDFObjGen image, const Matrix& m, DrawnSizeMap& sizes) {
  const double width = std::hypot(m.a, m.b);
  const double height = std::hypot(m.c, m.d);
  if (!(width > 0 && height > 0)) return;
  record_size(image, {width, height}, sizes);
}

// One walk over a document or a stream. Forms drawn by forms multiply (a few hundred bytes can
// ask for 8^16 expansions), and so does content shared by many pages, so the walk reads content
// only while it adds up to less than a budget; past it the walk is incomplete and its sizes
// cannot be trusted. A form is decoded once and kept for its further placements: real
// documents draw one small form (a logo, a bullet, a table rule) many times on every page.
struct Walk {
  QPDF& pdf;
  DrawnSizeMap& sizes;
  FormPathSet& forms;
  uint64_t budget;
  bool exhausted = false;
  std::map<QPDFObjGen, std::optional<std::string>> form_contents{};  // nothing: undecodable

  // Takes the cost of reading `bytes` bytes of content (at least `minimum`); false once spent.
  bool spend(size_t bytes, uint64_t minimum = 0) {
    const uint64_t cost = std::max<uint64_t>(bytes, minimum);
    if (exhausted || cost > budget) {
      exhausted = true;
      return false;
    }
    budget -= cost;
    return true;
  }
};

void walk_content(Walk& walk, std::string_view content, QPDFObjectHandle resources,
                  const Matrix& start, int depth);

// The form's decoded content, decoded at its first placement, when the walk pays for keeping
// it; null when it cannot be decoded or the budget is spent.
const std::string* kept_form_content(Walk& walk, QPDFObjectHandle form) {
  auto [kept, added] = walk.form_contents.try_emplace(form.getObjGen());
  if (added) {
    kept->second = decoded_content(form);
    if (kept->second && !walk.spend(kept->second->size())) return nullptr;
  }
  return kept->second ? &*kept->second : nullptr;
}

void walk_form(Walk& walk, QPDFObjectHandle form, QPDFObjectHandle caller_resources,
               const Matrix& current, int depth) {
  const QPDFObjGen id = form.getObjGen();
  if (!walk.forms.insert(id).second) return;  // the form draws itself on this path
  QPDFObjectHandle dictionary = form.getDict();
  QPDFObjectHandle resources =
      dictionary_from_object(walk.pdf, dictionary.getKey("/Resources")).value_or(caller_resources);
  if (const std::string* content = kept_form_content(walk, form);
      content && walk.spend(content->size(), kMinimumFormCost)) {
    walk_content(walk, *content, resources,
                 concat_matrix(matrix_from_dictionary(dictionary), current), depth + 1);
  }
  walk.forms.erase(id);
}

void draw_xobject(Walk& walk, const Draw& draw, QPDFObjectHandle resources, int depth) {
  auto xobjects = dictionary_from_object(walk.pdf, resources.getKey("/XObject"));
  if (!xobjects) return;
  QPDFObjectHandle target = xobjects->getKey(engine::detail::decoded_name(draw.name));
  if (!target.isIndirect() || !target.isStream()) return;
  QPDFObjectHandle subtype = target.getDict().getKey("/Subtype");
  if (is_direct_name(subtype, "/Image")) {
    record_image(target.getObjGen(), draw.matrix, walk.sizes);
  } else if (is_direct_name(subtype, "/Form")) {
    walk_form(walk, target, resources, draw.matrix, depth);
  }
}

void walk_content(Walk& walk, std::string_view content, QPDFObjectHandle resources,
                  const Matrix& start, int depth) {
  if (depth > kMaximumFormDepth || walk.exhausted) return;
  std::optional<std::vector<Draw>> draws;
  const uint64_t most_draws = walk.budget / kDrawCost;
  try {
    draws = content_draws(content, start, most_draws);
  } catch (const std::exception&) {
    return;
  }
  if (!draws) return;
  if (draws->size() > most_draws || !walk.spend(draws->size() * kDrawCost)) {
    walk.exhausted = true;
    return;
  }
  for (const Draw& draw : *draws) {
    if (walk.exhausted) return;
    draw_xobject(walk, draw, resources, depth);
  }
}

// The page's content streams decoded and joined by line feeds; nothing when any part of them
// cannot be read or all of them together exceed the limit of one stream.
std::optional<std::string> page_content(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isStream()) return decoded_content(contents);
  if (!contents.isArray()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (QPDFObjectHandle part : contents.aitems()) {
    if (!part.isStream()) return std::nullopt;
    constexpr uint64_t kLimit = engine::detail::kStreamDecodeLimit;
    auto data = decoded_content(part, kLimit - std::min<uint64_t>(kLimit, joined.size()));
    if (!data) return std::nullopt;
    if (!first) joined += '\n';
    joined += *data;
    first = false;
  }
  return joined;
}

// The page's own inline "Resources", else the first "Resources" reference on the page or on its
// ancestors (nearest first) that names a dictionary. Ancestors' inline dictionaries do not count.
std::optional<QPDFObjectHandle> page_resources(QPDF& pdf, QPDFObjectHandle page) {
  QPDFObjectHandle own = page.getKey("/Resources");
  if (!own.isIndirect() && own.isDictionary()) return own;
  std::set<QPDFObjGen> visited;
  for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent")) {
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    QPDFObjectHandle resources = node.getKey("/Resources");
    if (!resources.isIndirect()) continue;
    if (auto dictionary = dictionary_from_object(pdf, resources)) return dictionary;
  }
  return std::nullopt;
}

}  // namespace

Matrix concat_matrix(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

Matrix matrix_from_dictionary(QPDFObjectHandle dictionary) {
  QPDFObjectHandle entry = dictionary.getKey("/Matrix");
  if (entry.isIndirect() || !entry.isArray() || entry.getArrayNItems() != 6) return {};
  double v[6];
  for (int i = 0; i < 6; ++i) {
    auto number = direct_number(entry.getArrayItem(i));
    if (!number) return {};
    v[i] = *number;
  }
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<QPDFObjectHandle> dictionary_from_object(QPDF& pdf, QPDFObjectHandle object) {
  if (object.isIndirect()) object = pdf.getObject(object.getObjGen());
  if (!object.isDictionary()) return std::nullopt;
  return object;
}

void collect_drawn_sizes(QPDF& pdf, std::string_view content, QPDFObjectHandle resources,
                         const Matrix& start, DrawnSizeMap& sizes, FormPathSet& forms, int depth,
                         uint64_t budget) {
  DrawnSizeMap found;
  Walk walk{pdf, found, forms, budget};
  walk_content(walk, content, resources, start, depth);
  if (walk.exhausted) return;
  for (const auto& [image, size] : found) record_size(image, size, sizes);
}

DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf, uint64_t budget) {
  DrawnSizeMap sizes;
  FormPathSet forms;
  Walk walk{pdf, sizes, forms, budget};
  for (QPDFObjectHandle page : engine::detail::pages_in_order(pdf)) {
    try {
      auto content = page_content(page);
      if (!content) continue;
      auto resources = page_resources(pdf, page);
      if (!resources) continue;
      if (walk.spend(content->size())) walk_content(walk, *content, *resources, Matrix{}, 0);
    } catch (const std::exception&) {
      // A page whose objects cannot be resolved contributes what it recorded before.
    }
    forms.clear();  // an exception may have left forms of that page's path behind
    // A placement the walk did not reach may draw an image larger than any size seen.
    if (walk.exhausted) return {};
  }
  return sizes;
}

}  // namespace tarnwick::engine::detail
