#include "detail/dictionary_entries.h"

#include <cstdio>
#include <set>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "detail/qpdf_support.h"
#include "detail/reader_limits.h"

namespace tarnwick::engine::detail {

bool has_entry(QPDFObjectHandle dict, const std::string& key) {
  if (!dict.isDictionary()) return false;
  // Most lookups find a value or nothing; only a null answer needs the stored entries.
  if (!dict.getKey(key).isNull()) return true;
  return dict.getDictAsMap().contains(key);
}

size_t entry_count(QPDFObjectHandle dict) {
  return dict.isDictionary() ? dict.getDictAsMap().size() : 0;
}

namespace {

using Token = QPDFTokenizer::Token;

// The object whose stored text holds `dict`: the first indirect one of `dict` and `holders`.
std::optional<QPDFObjGen> container_of(QPDFObjectHandle dict,
                                       const std::vector<QPDFObjectHandle>& holders) {
  if (dict.isIndirect()) return dict.getObjGen();
  for (QPDFObjectHandle holder : holders) {
    if (holder.isIndirect()) return holder.getObjGen();
  }
  return std::nullopt;
}

// Object -> the object stream that stores it, for the objects stored in one.
std::map<QPDFObjGen, int> object_stream_places(QPDF& pdf) {
  std::map<QPDFObjGen, int> places;
  for (const auto& [id, entry] : pdf.getXRefTable()) {
    if (entry.getType() == 2) places.emplace(id, entry.getObjStreamNumber());
  }
  return places;
}

// The text the object `id` was parsed from: the file, or its object stream decoded.
std::optional<std::string_view> source_of(QPDF& pdf, StoredText& text, QPDFObjGen id) {
  if (!text.places) text.places = object_stream_places(pdf);
  const auto place = text.places->find(id);
  if (place == text.places->end()) return text.file;
  auto [stream, added] = text.object_streams.try_emplace(place->second);
  if (added) {
    stream->second = decoded_stream_data(pdf.getObject(place->second, 0), qpdf_dl_specialized,
                                         kObjectStreamsDecodeLimit);
  }
  if (!stream->second) return std::nullopt;
  return std::string_view(*stream->second);
}

bool opens(const Token& token) {
  return token.getType() == QPDFTokenizer::tt_dict_open ||
         token.getType() == QPDFTokenizer::tt_array_open;
}

bool closes(const Token& token) {
  return token.getType() == QPDFTokenizer::tt_dict_close ||
         token.getType() == QPDFTokenizer::tt_array_close;
}

// The tokens directly inside the dictionary that starts at `offset`, each nested array or
// dictionary standing as its opening token; nothing when no dictionary starts there or it does
// not close before the text ends.
std::optional<std::vector<Token>> top_level_tokens(std::string_view source, qpdf_offset_t offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= source.size()) return std::nullopt;
  // Wraps the text without copying it; the tokenizer only reads.
  Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(source.data())), source.size());
  auto input = std::make_shared<BufferInputSource>("stored text", &buffer);
  input->seek(offset, SEEK_SET);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  if (tokenizer.readToken(input, "", true).getType() != QPDFTokenizer::tt_dict_open) {
    return std::nullopt;
  }
  std::vector<Token> tokens;
  size_t depth = 0;
  for (;;) {
    Token token = tokenizer.readToken(input, "", true);
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) return std::nullopt;
    if (depth == 0 && type == QPDFTokenizer::tt_dict_close) return tokens;
    if (depth == 0 && closes(token)) return std::nullopt;
    if (depth == 0) tokens.push_back(token);
    if (opens(token)) ++depth;
    if (closes(token)) --depth;
  }
}

bool is_reference_at(const std::vector<Token>& tokens, size_t i) {
  return i + 2 < tokens.size() && tokens[i].getType() == QPDFTokenizer::tt_integer &&
         tokens[i + 1].getType() == QPDFTokenizer::tt_integer &&
         tokens[i + 2].getType() == QPDFTokenizer::tt_word && tokens[i + 2].getValue() == "R";
}

// The keys as written, each at the place of its last occurrence, paired with its values the way
// the reader pairs them; nothing when a key is not a name.
std::optional<std::vector<std::string>> written_keys(const std::vector<Token>& tokens) {
  std::map<std::string, size_t> last_place;
  size_t place = 0;
  for (size_t i = 0; i < tokens.size(); ++place) {
    if (tokens[i].getType() != QPDFTokenizer::tt_name) return std::nullopt;
    last_place[tokens[i].getValue()] = place;
    ++i;
    i += is_reference_at(tokens, i) ? 3 : 1;
  }
  std::vector<std::string> keys(place);
  for (const auto& [key, at] : last_place) keys[at] = key;
  std::erase(keys, std::string());
  return keys;
}

std::vector<std::string> sorted_keys(QPDFObjectHandle dict) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict.getDictAsMap()) keys.push_back(key);
  return keys;
}

std::optional<std::vector<std::string>> stored_keys(QPDF& pdf, StoredText& text,
                                                    QPDFObjectHandle dict,
                                                    const std::vector<QPDFObjectHandle>& holders) {
  const auto container = container_of(dict, holders);
  if (!container) return std::nullopt;
  const auto source = source_of(pdf, text, *container);
  if (!source) return std::nullopt;
  const auto tokens = top_level_tokens(*source, dict.getParsedOffset());
  if (!tokens) return std::nullopt;
  auto keys = written_keys(*tokens);
  // The text found must be this very dictionary: the same keys, nothing more or less.
  const std::vector<std::string> held = sorted_keys(dict);
  if (!keys || std::set<std::string>(keys->begin(), keys->end()) !=
                   std::set<std::string>(held.begin(), held.end())) {
    return std::nullopt;
  }
  return keys;
}

}  // namespace

std::vector<std::string> keys_in_stored_order(QPDF& pdf, StoredText& text, QPDFObjectHandle dict,
                                              const std::vector<QPDFObjectHandle>& holders) {
  try {
    if (auto keys = stored_keys(pdf, text, dict, holders)) return std::move(*keys);
  } catch (...) {
    // Text that cannot be read leaves the sorted order.
  }
  try {
    return sorted_keys(dict);
  } catch (...) {
    return {};
  }
}

}  // namespace tarnwick::engine::detail
