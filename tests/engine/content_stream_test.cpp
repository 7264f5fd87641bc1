// The content-stream encoder: the bytes are the contract, so the cases are golden.
#include <gtest/gtest.h>

#include <limits>

#include "detail/content_stream.h"
#include "detail/page_content.h"

namespace tarnwick {
namespace {

using engine::detail::LiteralString;
using engine::detail::Name;
using engine::detail::Operation;

TEST(ContentStreamEncoding, NamesEscapeDelimitersWhiteSpaceAndBytesOutsidePrintableAscii) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TarnwickFont", "/TarnwickFont"},
      {"A B", "/A#20B"},
      {"a#b", "/a#23b"},
      {"()<>[]{}/%", "/#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
      {"\t\n\r\f", "/#09#0A#0D#0C"},
      {std::string("\0\x7f\xe9", 3), "/#00#7F#E9"},
      {"!~", "/!~"},
      {"", "/"},
  };
  for (const auto& [bytes, encoded] : cases) {
    EXPECT_EQ(engine::detail::encode_name(bytes), encoded);
  }
}

TEST(ContentStreamEncoding, LiteralStringsEscapeOnlyUnbalancedParentheses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a(b", "(a\\(b)"},      {"(x)", "((x))"},       {"a\\b", "(a\\\\b)"},
      {")(", "(\\)\\()"},      {"((a)", "(\\((a))"},   {"(a))", "((a)\\))"},
      {"a\rb\n", "(a\\rb\n)"}, {"(()())", "((()()))"}, {"", "()"},
  };
  for (const auto& [bytes, encoded] : cases) {
    EXPECT_EQ(engine::detail::encode_literal_string(bytes), encoded);
  }
}

TEST(ContentStreamEncoding, RealsAreTheShortestDecimalThatReadsBack) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0.35f, "0.35"},      {0.72f, "0.72"},
      {0.707f, "0.707"},    {-0.707f, "-0.707"},
      {44.0f, "44"},        {0.1f, "0.1"},
      {1e-7f, "0.0000001"}, {123456.5f, "123456.5"},
      {0.0f, "0"},          {std::numeric_limits<float>::quiet_NaN(), "0"},
  };
  for (const auto& [value, encoded] : cases) EXPECT_EQ(engine::detail::encode_real(value), encoded);
}

TEST(ContentStreamEncoding, OperationsAreOperandsThenOperatorOnePerLine) {
  const std::vector<Operation> operations = {
      {{}, "BT"},
      {{Name{"F 1"}, int64_t{-9}}, "Tf"},
      {{0.5f, int64_t{0}, LiteralString{"x"}}, "Tj"},
      {{}, "ET"},
  };
  EXPECT_EQ(engine::detail::encode_operations(operations), "BT\n/F#201 -9 Tf\n0.5 0 (x) Tj\nET");
  EXPECT_EQ(engine::detail::encode_operations({}), "");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Which content leaves its graphics state changed, and how many "q" before it and "Q" after it
// put that right. Only operators count: the same bytes inside strings, names, comments and
// inline image data do not.
TEST(ContentState, OnlyOperatorsOutsideEverySaveAndRestoreCount) {
  struct Case {
    std::string content;
    int opening;
    int closing;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"q 1 0 0 1 5 5 cm Q", 0, 0},
      {"BT (a\\) cm (b) Tj ET", 0, 0},
      {"BT ((cm) q) Tj ET", 0, 0},
      {"BT <636d51> Tj ET", 0, 0},
      {"/Span << /MCID 0 /Q 1 >> BDC EMC", 0, 0},
      {"% q cm\n0 0 m", 0, 0},
      {"BI /W 4 /H 1 /CS /G /BPC 8 ID cmQE EI Q", 2, 1},
      {"BI /W 4 /H 1 /CS /G /BPC 8 ID cmEIq\n EI", 0, 0},
      {"[1 2]cm", 1, 1},
      {"0 0 10 10 re W* n", 1, 1},
      {"q Q 2 Tr", 1, 1},
      {"q q cm Q", 1, 2},
      {"Q Q q", 3, 2},
      {"-.5 Tc", 1, 1},
      {"q 5 Tz Q 0 Tc", 1, 1},
      // However many states a page claims to close or leave open, the wrappers stay small.
      {repeated("Q ", 5000), 1024, 1},
      {repeated("q ", 5000), 1, 1024},
  };
  for (const Case& c : cases) {
    const auto repair = engine::detail::state_repair_for_content(c.content);
    EXPECT_EQ(repair.opening, c.opening) << c.content;
    EXPECT_EQ(repair.closing, c.closing) << c.content;
  }
}

}  // namespace
}  // namespace tarnwick
