#include "engine/detail/page_content.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace pdf_detail {
namespace {

// Operators whose effect outlives the text object or path that uses them and that a stamp
// does not set for itself.
bool changes_lasting_state(std::string_view op) {
  constexpr std::array<std::string_view, 10> kOperators = {"cm", "W",  "W*", "gs", "Tc",
                                                           "Tw", "Tz", "TL", "Ts", "Tr"};
  return std::ranges::find(kOperators, op) != kOperators.end();
}

// The decoded bytes of every content stream of the page, joined by line feeds; nothing when
// one of them cannot be decoded.
std::optional<std::string> decoded_contents(QPDFObjectHandle page) {
  std::string all;
  QPDFObjectHandle contents = contents_as_array(page);
  for (QPDFObjectHandle stream : contents.aitems()) {
    if (!stream.isStream()) continue;
    std::string data;
    Pl_String sink("content", nullptr, data);
    bool filtered = false;
    if (!stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true) || !filtered) {
      return std::nullopt;
    }
    all += data;
    all += '\n';
  }
  return all;
}

StateRepair repair_for(const std::string& content) {
  auto input = std::make_shared<BufferInputSource>("content", content);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  int depth = 0;
  int lowest = 0;
  bool changed = false;
  for (;;) {
    QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
    if (token.getType() == QPDFTokenizer::tt_eof) break;
    if (token.getType() != QPDFTokenizer::tt_word) continue;
    const std::string& op = token.getValue();
    if (op == "q") {
      ++depth;
    } else if (op == "Q") {
      lowest = std::min(lowest, --depth);
    } else if (op == "ID") {
      char separator = ' ';
      input->read(&separator, 1);
      tokenizer.expectInlineImage(input);
      tokenizer.readToken(input, "content", true);
    } else if (depth <= 0 && changes_lasting_state(op)) {
      changed = true;
    }
  }
  if (!changed && depth == 0 && lowest == 0) return {};
  // Extra "q" before the content absorb the "Q" it has too many; extra "Q" after it close
  // what it left open.
  const int opening = 1 - lowest;
  return StateRepair{opening, opening + depth};
}

}  // namespace

StateRepair state_repair(QPDFObjectHandle page) {
  auto content = decoded_contents(page);
  if (!content) return StateRepair{1, 1};
  return repair_for(*content);
}

QPDFObjectHandle contents_as_array(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  if (contents.isArray()) return contents.shallowCopy();
  QPDFObjectHandle list = QPDFObjectHandle::newArray();
  if (contents.isIndirect()) list.appendItem(contents);
  return list;
}

}  // namespace pdf_detail
