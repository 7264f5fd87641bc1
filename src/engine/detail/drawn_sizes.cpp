#include "detail/drawn_sizes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "detail/qpdf_support.h"

namespace tarnwick::pdf_compress {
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

// One operand as far as the walk cares: a number, a name, or anything else.
struct Operand {
  enum class Kind { number, name, other } kind = Kind::other;
  double number = 0;
  std::string name;
};

// A "Do" met while parsing: the XObject's name and the matrix it is drawn under.
struct Draw {
  std::string name;
  Matrix matrix;
};

// Tracks "q", "Q" and "cm" of one stream and notes every "Do".
class GraphicsState {
 public:
  explicit GraphicsState(const Matrix& start) : start_(start), current_(start) {}

  void apply(const std::string& op, const std::vector<Operand>& operands,
             std::vector<Draw>& draws) {
    if (op == "q") {
      saved_.push_back(current_);
    } else if (op == "Q") {
      current_ = start_;
      if (!saved_.empty()) {
        current_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm") {
      concatenate(operands);
    } else if (op == "Do") {
      if (!operands.empty() && operands.front().kind == Operand::Kind::name) {
        draws.push_back({operands.front().name, current_});
      }
    }
  }

 private:
  void concatenate(const std::vector<Operand>& operands) {
    if (operands.size() != 6) return;
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
      if (operands[i].kind != Operand::Kind::number) return;
      v[i] = operands[i].number;
    }
    current_ = concat_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, current_);
  }

  Matrix start_;
  Matrix current_;
  std::vector<Matrix> saved_;
};

std::optional<Operand> number_operand(const QPDFTokenizer::Token& token) {
  const std::string& text = token.getValue();
  Operand operand;
  operand.kind = Operand::Kind::number;
  if (token.getType() == QPDFTokenizer::tt_integer) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;  // the reader refuses integers beyond 64 bits
    operand.number = widened(static_cast<float>(value));
  } else {
    operand.number = widened(static_cast<float>(std::strtod(text.c_str(), nullptr)));
  }
  return operand;
}

// Parses the whole stream first and returns its draws only when every token was good, so that
// damaged content contributes nothing rather than a misread prefix.
std::optional<std::vector<Draw>> parse_draws(std::string_view content, const Matrix& start) {
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                content.size());
  auto input = std::make_shared<BufferInputSource>("content", &buffer);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  GraphicsState state(start);
  std::vector<Draw> draws;
  std::vector<Operand> operands;
  std::vector<QPDFTokenizer::token_type_e> open;  // unclosed arrays and dictionaries
  for (;;) {
    const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
    const auto type = token.getType();
    switch (type) {
      case QPDFTokenizer::tt_eof:
        if (!open.empty()) return std::nullopt;
        return draws;
      case QPDFTokenizer::tt_bad:
      case QPDFTokenizer::tt_inline_image:
        return std::nullopt;
      case QPDFTokenizer::tt_array_open:
      case QPDFTokenizer::tt_dict_open:
        if (open.empty()) operands.push_back({});
        open.push_back(type);
        break;
      case QPDFTokenizer::tt_array_close:
      case QPDFTokenizer::tt_dict_close: {
        const auto opener = type == QPDFTokenizer::tt_array_close ? QPDFTokenizer::tt_array_open
                                                                  : QPDFTokenizer::tt_dict_open;
        if (open.empty() || open.back() != opener) return std::nullopt;
        open.pop_back();
        break;
      }
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real: {
        auto number = number_operand(token);
        if (!number) return std::nullopt;
        if (open.empty()) operands.push_back(std::move(*number));
        break;
      }
      case QPDFTokenizer::tt_name:
        if (open.empty()) operands.push_back({Operand::Kind::name, 0, token.getValue()});
        break;
      case QPDFTokenizer::tt_word:
        if (!open.empty()) break;  // part of a composite operand
        state.apply(token.getValue(), operands, draws);
        operands.clear();
        if (token.getValue() == "ID") {
          // Inline image data runs up to "EI"; without one the stream is damaged.
          tokenizer.expectInlineImage(input);
          if (tokenizer.readToken(input, "content", true).getType() !=
              QPDFTokenizer::tt_inline_image) {
            return std::nullopt;
          }
        }
        break;
      default:  // strings, booleans, null, braces
        if (open.empty()) operands.push_back({});
        break;
    }
  }
}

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
// cannot be trusted.
struct Walk {
  QPDF& pdf;
  DrawnSizeMap& sizes;
  FormPathSet& forms;
  uint64_t budget;
  bool exhausted = false;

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

void walk_form(Walk& walk, QPDFObjectHandle form, QPDFObjectHandle caller_resources,
               const Matrix& current, int depth) {
  const QPDFObjGen id = form.getObjGen();
  if (!walk.forms.insert(id).second) return;  // the form draws itself on this path
  QPDFObjectHandle dictionary = form.getDict();
  QPDFObjectHandle resources =
      dictionary_from_object(walk.pdf, dictionary.getKey("/Resources")).value_or(caller_resources);
  if (auto content = decoded_content(form);
      content && walk.spend(content->size(), kMinimumFormCost)) {
    walk_content(walk, *content, resources,
                 concat_matrix(matrix_from_dictionary(dictionary), current), depth + 1);
  }
  walk.forms.erase(id);
}

void draw_xobject(Walk& walk, const Draw& draw, QPDFObjectHandle resources, int depth) {
  auto xobjects = dictionary_from_object(walk.pdf, resources.getKey("/XObject"));
  if (!xobjects) return;
  QPDFObjectHandle target = xobjects->getKey(draw.name);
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
  try {
    draws = parse_draws(content, start);
  } catch (const std::exception&) {
    return;
  }
  if (!draws) return;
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

}  // namespace tarnwick::pdf_compress
