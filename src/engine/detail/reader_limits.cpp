#include "detail/reader_limits.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "detail/object_syntax.h"
#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

constexpr std::string_view kStartxref = "startxref";
// The reader looks for the last "startxref" this far from the end of the file.
constexpr size_t kStartxrefWindow = 1054;

constexpr const char* kXrefStreamTooLarge =
    "cross-reference stream decodes to more than its entries need";
constexpr const char* kXrefStreamIndirect =
    "cross-reference stream dictionary holds indirect references";

[[noreturn]] void refuse(const std::string& text) { throw std::length_error(text); }

std::string mebibytes(uint64_t bytes) { return fmt::format("{} MiB", bytes >> 20); }

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

std::optional<uint64_t> startxref_offset(std::string_view bytes) {
  const size_t at = bytes.rfind(kStartxref);
  if (at == std::string_view::npos || bytes.size() - at > kStartxrefWindow) return std::nullopt;
  return integer_value(bytes, next_token(bytes, at + kStartxref.size()));
}

// Whether a cross-reference table starts at `offset` ("xref" and white space, after any white
// space), as the reader tells a table from a stream.
bool table_at(std::string_view bytes, size_t offset) {
  while (offset < bytes.size() && is_space(bytes[offset])) ++offset;
  return bytes.substr(offset, 4) == "xref" && offset + 4 < bytes.size() &&
         is_space(bytes[offset + 4]);
}

// Where the data of a stream whose "stream" keyword ends at `at` begins: after a line feed, a
// carriage return and line feed, or a carriage return alone, white space before them skipped,
// as the reader does.
size_t stream_data_start(std::string_view bytes, size_t at) {
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c == '\n') return at + 1;
    if (c == '\r') return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? at + 2 : at + 1;
    if (!is_space(c)) return at;
    ++at;
  }
  return at;
}

// Hands the reader's decoding pipeline the bytes of a span of the file.
class SpanProvider : public QPDFObjectHandle::StreamDataProvider {
 public:
  explicit SpanProvider(std::string_view span) : span_(span) {}
  void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
    pipeline->write(reinterpret_cast<const unsigned char*>(span_.data()), span_.size());
    pipeline->finish();
  }

 private:
  std::string_view span_;
};

std::optional<int64_t> integer_entry(QPDFObjectHandle dictionary, const char* key) {
  QPDFObjectHandle value = dictionary.getKey(key);
  if (!value.isInteger()) return std::nullopt;
  return value.getIntValue();
}

// The entries a cross-reference stream describes (its "Index" counts, or its "Size"), none
// when "W", "Size" or "Index" are not what the reader needs (it then refuses the stream before
// decoding it).
std::optional<uint64_t> entry_count(QPDFObjectHandle dictionary) {
  QPDFObjectHandle index = dictionary.getKey("/Index");
  if (!integer_entry(dictionary, "/Size") || !(index.isArray() || index.isNull())) {
    return std::nullopt;
  }
  if (index.isNull()) {
    const int64_t size = *integer_entry(dictionary, "/Size");
    return size < 0 ? std::nullopt : std::optional<uint64_t>(size);
  }
  const int items = index.getArrayNItems();
  if (items < 2 || items % 2 != 0) return std::nullopt;
  uint64_t count = 0;
  for (int i = 0; i < items; ++i) {
    QPDFObjectHandle item = index.getArrayItem(i);
    if (!item.isInteger() || item.getIntValue() < 0) return std::nullopt;
    if (i % 2 == 1) count += static_cast<uint64_t>(item.getIntValue());
  }
  return count;
}

// The bytes of one entry (the sum of "W"), none when the reader refuses "W".
std::optional<uint64_t> entry_size(QPDFObjectHandle dictionary) {
  QPDFObjectHandle widths = dictionary.getKey("/W");
  if (!widths.isArray() || widths.getArrayNItems() < 3) return std::nullopt;
  uint64_t size = 0;
  for (int i = 0; i < 3; ++i) {
    QPDFObjectHandle width = widths.getArrayItem(i);
    if (!width.isInteger() || width.getIntValue() < 0 || width.getIntValue() > 8) {
      return std::nullopt;
    }
    size += static_cast<uint64_t>(width.getIntValue());
  }
  return size == 0 ? std::nullopt : std::optional<uint64_t>(size);
}

// The widest predictor row the stream's decoding parameters ask for (0 without a predictor):
// the predictor decodes whole rows, so the data may end with a part of one.
uint64_t predictor_row(QPDFObjectHandle parameters) {
  std::vector<QPDFObjectHandle> sets;
  if (parameters.isDictionary()) sets.push_back(parameters);
  if (parameters.isArray()) sets = parameters.getArrayAsVector();
  uint64_t widest = 0;
  for (QPDFObjectHandle set : sets) {
    if (!set.isDictionary() || integer_entry(set, "/Predictor").value_or(1) < 2) continue;
    const int64_t columns = integer_entry(set, "/Columns").value_or(1);
    const int64_t colours = integer_entry(set, "/Colors").value_or(1);
    const int64_t bits = integer_entry(set, "/BitsPerComponent").value_or(8);
    if (columns <= 0 || colours <= 0 || bits <= 0) continue;
    // Saturating: a row of absurd width is refused below, whatever its exact size.
    const uint64_t row_bits = std::min<uint64_t>(uint64_t(columns), 1u << 31) *
                              std::min<uint64_t>(uint64_t(colours), 64) *
                              std::min<uint64_t>(uint64_t(bits), 64);
    widest = std::max(widest, (row_bits + 7) / 8);
  }
  return widest;
}

bool holds_reference(QPDFObjectHandle value) {
  if (value.isIndirect()) return true;
  if (value.isArray()) {
    for (QPDFObjectHandle item : value.aitems()) {
      if (holds_reference(item)) return true;
    }
  }
  if (value.isDictionary()) {
    for (auto& [key, item] : value.ditems()) {
      if (holds_reference(item)) return true;
    }
  }
  return false;
}

// The entries that say how to read a cross-reference stream must be direct; the reader would
// follow references it can resolve (to a filter, a predictor's width) past what is checked here.
bool reads_through_references(QPDFObjectHandle dictionary) {
  for (const char* key : {"/Type", "/Size", "/W", "/Index", "/Filter", "/DecodeParms"}) {
    if (holds_reference(dictionary.getKey(key))) return true;
  }
  return false;
}

// Follows the cross-reference chain of one file as the reader will, before the reader does.
class ChainWalk {
 public:
  ChainWalk(std::string_view bytes, TokenBudget& budget) : bytes_(bytes), budget_(budget) {
    scratch_.emptyPDF();
    scratch_.setSuppressWarnings(true);
  }

  // False when the chain breaks somewhere (the reader then rebuilds the table).
  bool follow() {
    std::optional<uint64_t> offset = startxref_offset(bytes_);
    if (!offset || *offset == 0) return false;
    std::set<uint64_t> visited;
    while (*offset != 0) {
      if (*offset >= bytes_.size() || !visited.insert(*offset).second) return false;
      offset = table_at(bytes_, *offset) ? table_section(*offset) : stream_section(*offset);
      if (!offset) return false;
    }
    return true;
  }

 private:
  // The value at `at`, charged, as an object of the scratch document (none when it is not a
  // dictionary or does not parse).
  std::optional<QPDFObjectHandle> dictionary_at(size_t at, size_t& end) {
    const ValueExtent value = measure_value(bytes_, at, budget_.left(), &budget_.references());
    budget_.charge(value.tokens);
    end = value.end;
    if (value.first.kind != TokenKind::open_dictionary) return std::nullopt;
    const std::string text(bytes_.substr(value.first.begin, value.end - value.first.begin));
    try {
      QPDFObjectHandle parsed = QPDFObjectHandle::parse(&scratch_, text, "cross-reference");
      if (parsed.isDictionary()) return parsed;
    } catch (const std::exception&) {
      // A dictionary the reader cannot parse either breaks the chain.
    }
    return std::nullopt;
  }

  // A table's trailer: the reader reads it after the table, and the stream its "XRefStm"
  // names. Returns the "Prev" offset (0 for none).
  std::optional<uint64_t> table_section(size_t offset) {
    size_t at = offset;
    for (;;) {
      const size_t found = bytes_.find("trailer", at);
      if (found == std::string_view::npos) return std::nullopt;
      const Token token = next_token(bytes_, found);
      at = found + 1;
      if (token.begin == found && is_keyword(bytes_, token, "trailer")) {
        at = token.end;
        break;
      }
    }
    size_t end = 0;
    auto trailer = dictionary_at(at, end);
    if (!trailer) return std::nullopt;
    if (trailer->hasKey("/XRefStm")) {
      auto stream = integer_entry(*trailer, "/XRefStm");
      if (!stream || *stream <= 0 || !stream_section(static_cast<size_t>(*stream))) {
        return std::nullopt;
      }
    }
    return previous_section(*trailer);
  }

  // A cross-reference stream: its dictionary and entries charged, its data decoded as far as
  // its entries need. Returns the "Prev" offset (0 for none).
  std::optional<uint64_t> stream_section(size_t offset) {
    if (offset >= bytes_.size()) return std::nullopt;
    const auto header = read_object_header(bytes_, offset);
    if (!header) return std::nullopt;
    size_t end = 0;
    auto dictionary = dictionary_at(header->after, end);
    if (!dictionary) return std::nullopt;
    if (reads_through_references(*dictionary)) refuse(kXrefStreamIndirect);
    if (!dictionary->getKey("/Type").isNameAndEquals("/XRef")) return std::nullopt;
    const Token keyword = next_token(bytes_, end);
    if (!is_keyword(bytes_, keyword, "stream")) return std::nullopt;
    const auto count = entry_count(*dictionary);
    const auto size = entry_size(*dictionary);
    if (!count || !size) return std::nullopt;
    budget_.charge(*count);
    bound_data(*dictionary, stream_data_start(bytes_, keyword.end), *count * *size);
    return previous_section(*dictionary);
  }

  std::optional<uint64_t> previous_section(QPDFObjectHandle dictionary) {
    if (!dictionary.hasKey("/Prev")) return 0;
    auto previous = integer_entry(dictionary, "/Prev");
    if (!previous || *previous < 0) return std::nullopt;
    return static_cast<uint64_t>(*previous);
  }

  // Decodes the stream's data as the reader will and refuses it past `needed` bytes and the
  // rest of a predictor row. Data without a filter is the file's own bytes and cannot grow.
  // The filters end their data themselves, so decoding from the data's start up to at most
  // the end of the file gives what the reader's own span gives, whatever /Length says, and
  // then perhaps more; a bomb overflows before that.
  void bound_data(QPDFObjectHandle dictionary, size_t start, uint64_t needed) {
    if (dictionary.getKey("/Filter").isNull()) return;
    const uint64_t row = predictor_row(dictionary.getKey("/DecodeParms"));
    if (row > needed) refuse(kXrefStreamTooLarge);
    const uint64_t allowed = row == 0 ? needed : (needed + row - 1) / row * row;
    QPDFObjectHandle stream = scratch_.newStream();
    stream.replaceStreamData(std::make_shared<SpanProvider>(bytes_.substr(start)),
                             dictionary.getKey("/Filter"), dictionary.getKey("/DecodeParms"));
    if (decode_within(stream, qpdf_dl_specialized, allowed, nullptr).overflowed) {
      refuse(kXrefStreamTooLarge);
    }
  }

  std::string_view bytes_;
  TokenBudget& budget_;
  QPDF scratch_;
};

// Charges the value the reader parses from `at`.
void charge_value(std::string_view bytes, size_t at, TokenBudget& budget) {
  budget.charge(measure_value(bytes, at, budget.left(), &budget.references()).tokens);
}

// Charges each distinct object that references name and the table does not hold.
void charge_missing_objects(const std::map<QPDFObjGen, QPDFXRefEntry>& table, TokenBudget& budget) {
  std::vector<Reference> references = std::move(budget.references());
  std::ranges::sort(references);
  const auto [end, last] = std::ranges::unique(references);
  references.erase(end, last);
  uint64_t missing = 0;
  for (const auto& [number, generation] : references) {
    if (number > uint64_t(INT32_MAX) || generation > uint64_t(INT32_MAX)) continue;
    if (!table.contains(QPDFObjGen(int(number), int(generation)))) ++missing;
  }
  budget.charge(missing * kTokensPerMissingObject);
}

// Charges one object as the reader parses it at `offset`: its header and one value. False when
// the offset does not hold the object `expected` names (the reader then rebuilds the table).
bool charge_object_at(std::string_view bytes, size_t offset, QPDFObjGen expected,
                      TokenBudget& budget) {
  const auto header = offset < bytes.size() ? read_object_header(bytes, offset) : std::nullopt;
  if (!header || header->number != uint64_t(expected.getObj()) ||
      header->generation != uint64_t(expected.getGen())) {
    return false;
  }
  charge_value(bytes, header->after, budget);
  return true;
}

// Charges every object a rebuilt table could name: each header that begins a line.
void charge_line_objects(std::string_view bytes, TokenBudget& budget) {
  for_each_line_header(
      bytes, [&](size_t at) { charge_value(bytes, read_object_header(bytes, at)->after, budget); });
}

// Charges the objects of one decoded object stream as the reader parses them: the pairs of
// numbers of its header, then one value from each pair's offset after "First" (pairs that share
// an offset are parsed, and charged, once each).
void charge_packed_objects(std::string_view data, QPDFObjectHandle dictionary,
                           TokenBudget& budget) {
  const auto count = integer_entry(dictionary, "/N");
  const auto first = integer_entry(dictionary, "/First");
  if (!count || !first || *count <= 0 || *first < 0) return;
  std::vector<uint64_t> offsets;
  size_t at = 0;
  for (int64_t i = 0; i < *count; ++i) {
    const Token number = next_token(data, at);
    const Token offset = next_token(data, number.end);
    const auto value = integer_value(data, offset);
    if (!integer_value(data, number) || !value) break;
    budget.charge(2);
    offsets.push_back(*value);
    at = offset.end;
  }
  for (uint64_t offset : offsets) {
    const uint64_t start = uint64_t(*first) + offset;
    if (start >= data.size()) continue;
    charge_value(data, start, budget);
  }
}

// Decodes every object stream the table names, within kObjectStreamsDecodeLimit together, and
// charges the objects in it.
void charge_object_streams(QPDF& pdf, const std::map<QPDFObjGen, QPDFXRefEntry>& table,
                           TokenBudget& budget) {
  std::set<int> streams;
  for (const auto& [id, entry] : table) {
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  }
  uint64_t left = kObjectStreamsDecodeLimit;
  for (int number : streams) {
    QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
    if (!stream.isStream()) continue;
    std::string data;
    const BoundedDecode decoded = decode_within(stream, qpdf_dl_specialized, left, &data);
    if (decoded.overflowed) {
      refuse("object streams decode to more than " + mebibytes(kObjectStreamsDecodeLimit));
    }
    left -= decoded.bytes;
    if (!decoded.decoded) continue;
    budget.add_object_stream(data.size());
    charge_packed_objects(data, stream.getDict(), budget);
  }
}

}  // namespace

TokenBudget::TokenBudget(size_t file_size, uint64_t floor)
    : file_size_(file_size),
      base_limit_(std::max<uint64_t>(floor, file_size / kBytesPerToken)),
      limit_(base_limit_) {}

void TokenBudget::add_object_stream(uint64_t decoded_bytes) {
  object_stream_bytes_ += decoded_bytes;
  const uint64_t most = file_size_ * kObjectStreamTokensPerFileByte;
  limit_ = base_limit_ + std::min(object_stream_bytes_ / kDecodedBytesPerToken, most);
}

void TokenBudget::charge(uint64_t tokens) {
  if (tokens > left()) refuse(fmt::format("objects hold more than {} tokens", limit_));
  used_ += tokens;
}

void check_cross_references(std::string_view bytes, TokenBudget& budget) {
  ChainWalk walk(bytes, budget);
  if (walk.follow()) return;
  for_each_trailer_keyword(bytes, [&](size_t after) { charge_value(bytes, after, budget); });
}

void check_objects(QPDF& pdf, std::string_view bytes, TokenBudget& budget) {
  const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
  bool rebuilt = false;
  for (const auto& [id, entry] : table) {
    if (entry.getType() != 1) continue;
    if (!charge_object_at(bytes, static_cast<size_t>(entry.getOffset()), id, budget)) {
      rebuilt = true;
    }
  }
  if (rebuilt) charge_line_objects(bytes, budget);
  charge_object_streams(pdf, table, budget);
  charge_missing_objects(table, budget);
}

}  // namespace tarnwick::engine::detail
