// The content lexer against the object model's own tokenizer: the drawn-size walk must read the
// same draws from every content, and nothing from the same damaged content, whichever of the two
// reads it. The tokenizer-based reader the walk used before is kept here as the reference.
#include "detail/content_lexer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "detail/drawn_sizes.h"

namespace tarnwick {
namespace {

using engine::detail::ContentLexer;
using engine::detail::ContentTokenType;
using engine::detail::Matrix;

// One XObject draw as both readers report it: the name in decoded form and the transformation
// matrix in force at the Do.
struct DecodedDraw {
  std::string name;
  Matrix matrix;

  // Bit for bit: both readers compute the same matrices, NaN from infinite operands included.
  bool operator==(const DecodedDraw& other) const {
    // The six entries are compared as raw 64-bit patterns. Plain == would call a NaN unequal to
    // itself and 0 equal to -0, while here both must match bit for bit.
    const auto bits = [](const Matrix& m) {
      return std::array{std::bit_cast<uint64_t>(m.a), std::bit_cast<uint64_t>(m.b),
                        std::bit_cast<uint64_t>(m.c), std::bit_cast<uint64_t>(m.d),
                        std::bit_cast<uint64_t>(m.e), std::bit_cast<uint64_t>(m.f)};
    };
    return name == other.name && bits(matrix) == bits(other.matrix);
  }
};

using Draws = std::optional<std::vector<DecodedDraw>>;

// Used in gtest failure messages. PrintToString quotes the name and escapes unprintable bytes.
std::ostream& operator<<(std::ostream& out, const DecodedDraw& draw) {
  const Matrix& m = draw.matrix;
  return out << testing::PrintToString(draw.name) << " [" << m.a << " " << m.b << " " << m.c << " "
             << m.d << " " << m.e << " " << m.f << "]";
}

// Runs the lexer-based walk from a default Matrix. nullopt means the content was refused as
// damaged. Names are decoded so that both readers hold them in the same form.
Draws lexer_draws(std::string_view content) {
  auto draws = engine::detail::content_draws(content, Matrix{});
  if (!draws) return std::nullopt;
  std::vector<DecodedDraw> decoded;
  for (const auto& draw : *draws) {
    decoded.push_back({engine::detail::decoded_name(draw.name), draw.matrix});
  }
  return decoded;
}

// The reference: the walk's reader built on qpdf's tokenizer.
class TokenizerReader {
 public:
  // The buffer points at the content's own bytes, so the content must outlive the reader;
  // tokenizer_draws keeps both within one expression. allowEOF makes the end of input a tt_eof
  // token rather than a bad one.
  explicit TokenizerReader(std::string_view content)
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                content.size()),
        input_(std::make_shared<BufferInputSource>("content", &buffer_)) {
    tokenizer_.allowEOF();
  }

  // At top level each token is one operand. An array or dictionary adds a single placeholder when
  // its outermost bracket opens, and tokens inside it add nothing. An operator word applies to the
  // operands gathered since the last word and then clears them.
  Draws draws() {
    std::vector<QPDFTokenizer::token_type_e> open;
    for (;;) {
      const QPDFTokenizer::Token token = tokenizer_.readToken(input_, "content", true);
      const auto type = token.getType();
      switch (type) {
        case QPDFTokenizer::tt_eof:
          // An array or dictionary still open at the end marks the whole content as damaged, so no
          // draws are returned.
          if (!open.empty()) return std::nullopt;
          return draws_;
        case QPDFTokenizer::tt_bad:
        // A data token can only lawfully follow the ID handling below; met anywhere else it counts
        // as damage.
        case QPDFTokenizer::tt_inline_image:
          return std::nullopt;
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
          if (open.empty()) operands_.push_back({});
          open.push_back(type);
          break;
        case QPDFTokenizer::tt_array_close:
        case QPDFTokenizer::tt_dict_close: {
          const auto opener = type == QPDFTokenizer::tt_array_close ? QPDFTokenizer::tt_array_open
                                                                    : QPDFTokenizer::tt_dict_open;
          // A closer with nothing open, or one that does not match the innermost opener (for
          // example "[ ... >>"), is damage.
          if (open.empty() || open.back() != opener) return std::nullopt;
          open.pop_back();
          break;
        }
        case QPDFTokenizer::tt_integer:
        case QPDFTokenizer::tt_real: {
          // An integer too large for long long makes the whole content damaged, not just the
          // operand.
          auto number = number_operand(token);
          if (!number) return std::nullopt;
          if (open.empty()) operands_.push_back(*number);
          break;
        }
        case QPDFTokenizer::tt_name:
          if (open.empty()) operands_.push_back({Operand::Kind::name, 0, token.getValue()});
          break;
        case QPDFTokenizer::tt_word:
          // Words inside a composite are ignored. Thus "[ cm ]" applies nothing, and "[ ID ]"
          // starts no inline image.
          if (!open.empty()) break;
          // Every operator takes all gathered operands, however many there are, so stray operands
          // never carry over to the next operator.
          apply(token.getValue());
          operands_.clear();
          // "ID" is applied first, which has no effect, and then the tokenizer is switched to read
          // image data. If it does not return a data token, for example because no EI follows, the
          // content is damaged.
          if (token.getValue() == "ID") {
            tokenizer_.expectInlineImage(input_);
            if (tokenizer_.readToken(input_, "content", true).getType() !=
                QPDFTokenizer::tt_inline_image) {
              return std::nullopt;
            }
          }
          break;
        default:
          // Strings, hex strings, booleans, null and braces count as one operand that is not a
          // number. So "{ 2 0 0 2 0 0 } cm" has eight operands, and the cm is ignored.
          if (open.empty()) operands_.push_back({});
          break;
      }
    }
  }

 private:
  // One gathered operand. Only numbers feed cm, and only names feed Do.
  struct Operand {
    enum class Kind { number, name, other } kind = Kind::other;
    double number = 0;
    std::string name;
  };

  // Both kinds are rounded through float and back to double, so the values keep single precision.
  // For example, 0.1 becomes 0.100000001490116. Reals go through strtod without a range check: "1"
  // with 400 zeros and ".5" becomes infinity, which later gives NaN entries in the matrix.
  static std::optional<Operand> number_operand(const QPDFTokenizer::Token& token) {
    const std::string& text = token.getValue();
    Operand operand{Operand::Kind::number, 0, {}};
    if (token.getType() == QPDFTokenizer::tt_integer) {
      errno = 0;
      const long long value = std::strtoll(text.c_str(), nullptr, 10);
      if (errno == ERANGE) return std::nullopt;
      operand.number = static_cast<double>(static_cast<float>(value));
    } else {
      operand.number = static_cast<double>(static_cast<float>(std::strtod(text.c_str(), nullptr)));
    }
    return operand;
  }

  // q pushes the current matrix. Q pops it, or resets to a default Matrix when nothing is saved,
  // so extra Qs are not damage. cm applies only with exactly six numeric operands. Do records its
  // first operand when that is a name, whatever follows it.
  void apply(const std::string& op) {
    if (op == "q") {
      saved_.push_back(current_);
    } else if (op == "Q") {
      current_ = Matrix{};
      if (!saved_.empty()) {
        current_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm" && operands_.size() == 6) {
      double v[6];
      for (size_t i = 0; i < 6; ++i) {
        if (operands_[i].kind != Operand::Kind::number) return;
        v[i] = operands_[i].number;
      }
      // The new matrix comes first in the concatenation, ahead of the current one.
      current_ = engine::detail::concat_matrix({v[0], v[1], v[2], v[3], v[4], v[5]}, current_);
    } else if (op == "Do" && !operands_.empty() && operands_.front().kind == Operand::Kind::name) {
      draws_.push_back({operands_.front().name, current_});
    }
  }

  Buffer buffer_;
  // Shared because the tokenizer reads through a shared pointer to its input source.
  std::shared_ptr<BufferInputSource> input_;
  QPDFTokenizer tokenizer_;
  std::vector<Operand> operands_;
  // The matrices saved by q, innermost last.
  std::vector<Matrix> saved_;
  // The matrix in force, starting as a default Matrix.
  Matrix current_;
  // The result. It is returned only when the content reaches its end with every composite closed.
  std::vector<DecodedDraw> draws_;
};

// The reader is a temporary, so each call starts with empty operands, saved matrices and draws.
Draws tokenizer_draws(std::string_view content) { return TokenizerReader(content).draws(); }

// Each case's expectation is what the tokenizer reads; `records` says whether that is any draw
// at all, so that the table shows which fragments count as damaged.
struct Fragment {
  // The content to read, given to both readers.
  std::string content;
  // Whether the tokenizer finds at least one draw. False covers both refused content and sound
  // content without a Do.
  bool records;
};

TEST(ContentLexerTest, ReadsTheDrawsTheTokenizerReads) {
  using namespace std::string_literals;
  // Some of the cases: 9223372036854775808 exceeds long long, so strtoll reports ERANGE and
  // nothing is recorded. A comment with no line end before the end of input counts as damage. An
  // unclosed string or hex string at the end is damage. "/ Do" draws with an empty name, and
  // "/Im/Im Do" records the first name.
  const Fragment cases[] = {
      {"2 0 0 3 0 0 cm /Im Do", true},
      {"q 2 0 0 3 0 0 cm /Im Do Q /Im Do Q Q /Im Do", true},
      // Numbers: signs, points, and runs that only look like numbers.
      {"+.5 -.5 5. .5 +5 -0 cm /Im Do", true},
      {"1e5 0 0 1 0 0 cm /Im Do", true},
      {"-. 0 0 1 0 0 cm /Im Do", true},
      {"--1 0 0 1 0 0 cm /Im Do", true},
      {"1.2.3 0 0 1 0 0 cm /Im Do", true},
      {"+ . - 1 0 0 cm /Im Do", true},
      {"0.1 0 0 0.3 0 0 cm /Im Do", true},
      {"000000000000000000000000000007 0 0 1 0 0 cm /Im Do", true},
      {"9223372036854775807 0 0 -9223372036854775808 0 0 cm /Im Do", true},
      {"9223372036854775808 0 0 1 0 0 cm /Im Do", false},
      {"1"s + std::string(400, '0') + ".5 0 0 1 0 0 cm /Im Do", true},
      {"0." + std::string(400, '0') + "1 0 0 1 0 0 cm /Im Do", true},
      {"-0." + std::string(60, '0') + "1 0 0 1 0 0 cm /Im Do", true},
      // Numbers stuck to delimiters, and words stuck to numbers.
      {"2 0 0 3 0 0cm /Im Do", true},
      {"2 0 0 3 0 0 cm/Im Do/Im Do", true},
      {"[2]0 0 3 0 0 cm /Im Do", true},
      // Names: escapes, stray "#", and the refused "#00".
      {"/Im#41 Do /#49m Do /I#6d Do", true},
      {"/A#zz Do /A#4 Do /A# Do /A#4#41 Do /A##41 Do", true},
      {"/A#00 Do", false},
      {"/A#4#00 Do", false},
      {"/A#2300 Do", true},
      {"/ Do /Im/Im Do", true},
      // Strings: nesting, escapes, line ends, and the ends that are not there.
      {"(a (b) c) 2 0 0 2 0 0 cm /Im Do", true},
      {"(a \\) b \\\\) Tj /Im Do", true},
      {"(\\1)) /Im Do", false},
      {"(\\\r\n) (\r) (\\101) Tj /Im Do", true},
      {"(a (b) /Im Do", false},
      {"(a \\", false},
      {"<41 4a\n> <> <4> Tj /Im Do", true},
      {"<4g> /Im Do", false},
      {"<41", false},
      {"<", false},
      // Delimiters out of place, composites and their balance.
      {"/Im Do )", false},
      {"/Im Do >", false},
      {"/Im Do > >", false},
      {"/Im Do >>", false},
      {"/Im Do [ 1 2", false},
      {"/Im Do << /A 1 ]", false},
      {"/Im Do [ << ] >>", false},
      {"[ /Im Do ] << /A [ cm ] >> { } true false null BDC /Im Do", true},
      {"{ 2 0 0 2 0 0 } cm /Im Do", true},
      // Comments and white space of every kind.
      {"% cm\n2 0 0 2 0 0 cm %x\r/Im Do", true},
      {"/Im Do % no line end", false},
      {"2\t0\f0\v2\r\n0\0"s + "0 cm /Im Do", true},
      // Inline images: data up to an "EI" that sound content follows, or the last "EI".
      {"BI /W 2 /H 1 ID \x01\x02 EI 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID \x01 EI \x02 EI 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID xEI 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID data EI /Im Do", true},
      {"BI ID EI EI EI /Im Do", true},
      {"BI ID EIEI EI/Im Do", true},
      {"BI ID \x01 EI d0 q Q q Q q Q q Q q Q EI /Im Do", true},
      {"BI ID \x01 EI q Q q Q q Q q Q q Q /Im Do EI 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID \x01 EI ) q EI q 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID \x01 EI <zz EI q 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID \x01 EI (EI) EI q 2 0 0 2 0 0 cm /Im Do", true},
      {"BI ID \x01 EI \xff EI /Im Do", true},
      // Ten sound tokens after an "EI" end the data there; a damaged tenth sends the search on.
      {"BI ID \x01 EI q q q q q q q q q ) EI /Im Do", true},
      {"BI ID \x01 EI q q q q q q q q q q ) EI /Im Do", false},
      {"BI /W 1 /H 1 ID \x01\x02\x03", false},
      {"/Im Do ID", false},
      {"[ ID ] Tj /Im Do", true},
  };
  // The lexer must give exactly the tokenizer's result, including nullopt for damage. The table's
  // records flag must match too, so a change in the tokenizer's reading also shows up here.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    const Draws expected = tokenizer_draws(c.content);
    EXPECT_EQ(lexer_draws(c.content), expected);
    EXPECT_EQ(expected.has_value() && !expected->empty(), c.records);
  }
}

// Content made of operations whose operands and operators are drawn from tricky pieces, with
// white space of every kind (or none) between them and now and then a damaged piece: the two
// readers agree on each.
TEST(ContentLexerTest, AgreesWithTheTokenizerOnMixedContent) {
  using namespace std::string_literals;
  using Pieces = std::vector<std::string>;
  const Pieces numbers = {"1",   "0", "-2",  "+.5",  "-.", ".",   "5.",   "1e5",
                          "--1", "+", "1.5", "0.25", "-3", "007", "1.2.3"};
  const Pieces names = {"/Im", "/I#6d", "/A#4", "/A#zz", "/#00", "/", "/Im#"};
  const Pieces others = {"(a)",          "(a(b)c)", "(a\\)b)", "<41>", "[1 2]",
                         "<< /A [1] >>", "true",    "null",    "{",    "}"};
  const Pieces operators = {"q",  "Q",  "cm", "cm", "cm", "Do", "Do", "Do",
                            "Tj", "T*", "d0", "BI", "ID", "EI", "EI", "x"};
  const Pieces damage = {"(", ")", "(a(b)", "\\",   "<",    ">", "<<", ">>", "<4g>",
                         "[", "]", "%",     "\x01", "\xff", "#", "EI", "ID"};
  const Pieces spaces = {" ", " ", " ", " ", "\n", "\r", "\t", "\f", "\v", "\0"s, "%c\n", ""};
  // A fixed seed, so a failure repeats with the same content.
  std::mt19937 random(20240611);
  const auto pick = [&](const Pieces& pieces) -> const std::string& {
    return pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
  };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  int recorded = 0;
  int damaged = 0;
  // Each content holds 1 to 8 operations. Three in ten are a name followed by Do; the rest are 0
  // to 7 operands, or exactly six, followed by cm or another operator.
  for (int i = 0; i < 30000; ++i) {
    std::string content;
    const auto put = [&](const std::string& piece) {
      content += piece;
      content += pick(spaces);
      // After any piece there is a one-in-a-hundred chance of a damaged piece, followed by its own
      // white space.
      if (chance(0.01)) content += pick(damage) + pick(spaces);
    };
    for (int ops = std::uniform_int_distribution<int>(1, 8)(random); ops > 0; --ops) {
      if (chance(0.3)) {
        put(pick(names));
        put("Do");
        continue;
      }
      // Half the time there are exactly six operands, so cm often applies and the matrices are
      // compared, not just the names.
      const int operands = chance(0.5) ? 6 : std::uniform_int_distribution<int>(0, 7)(random);
      for (int n = 0; n < operands; ++n) {
        put(chance(0.8) ? pick(numbers) : chance(0.6) ? pick(names) : pick(others));
      }
      put(chance(0.5) ? "cm" : pick(operators));
    }
    const Draws expected = tokenizer_draws(content);
    if (!expected) ++damaged;
    if (expected && !expected->empty()) ++recorded;
    // ASSERT stops at the first mismatch and prints the content with its bytes escaped.
    ASSERT_EQ(lexer_draws(content), expected) << testing::PrintToString(content);
  }
  // The mixture holds enough of both to compare on.
  EXPECT_GT(recorded, 3000);
  EXPECT_GT(damaged, 3000);
}

// Short runs of delimiters, digits, letters of operators and binary bytes, some of them after
// the start of an inline image.
TEST(ContentLexerTest, AgreesWithTheTokenizerOnShortByteRuns) {
  std::string alphabet =
      "EEII  ()<>[]{}/%#0123456789.+-\\\n\r\x01\xff"
      "aQqcmDoBT*";
  // The null byte is appended on its own, since a null inside the literal would end the string
  // built from it.
  alphabet += '\0';
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int i = 0; i < 30000; ++i) {
    // Every third content starts with "BI ID ", so the search for the end of inline image data
    // runs over random bytes.
    std::string content = i % 3 == 0 ? "BI ID " : "";
    for (int n = length(random); n > 0; --n) content += alphabet[letter(random)];
    ASSERT_EQ(lexer_draws(content), tokenizer_draws(content)) << testing::PrintToString(content);
  }
}

TEST(ContentLexerTest, TokensAreViewsOfTheContent) {
  // The content mixes a name with an escape, numbers, an operator, both kinds of composite
  // brackets, a string, a hex string, a keyword, a brace, a comment and an inline image.
  const std::string content = "  /Na#6de 12 -.5 Tj [ ] << >> (s) <41> true {\n%c\nBI ID \x01 EI";
  ContentLexer lexer(content);
  // Token texts are the raw spellings in the content: the name keeps its escape, and strings, hex
  // strings, keywords and braces all come back as "other". The comment yields no token.
  const std::vector<std::pair<ContentTokenType, std::string>> expected = {
      {ContentTokenType::name, "/Na#6de"},
      {ContentTokenType::integer, "12"},
      {ContentTokenType::real, "-.5"},
      {ContentTokenType::word, "Tj"},
      {ContentTokenType::array_open, "["},
      {ContentTokenType::array_close, "]"},
      {ContentTokenType::dictionary_open, "<<"},
      {ContentTokenType::dictionary_close, ">>"},
      {ContentTokenType::other, "(s)"},
      {ContentTokenType::other, "<41>"},
      {ContentTokenType::other, "true"},
      {ContentTokenType::other, "{"},
      {ContentTokenType::word, "BI"},
      {ContentTokenType::word, "ID"},
  };
  for (const auto& [type, text] : expected) {
    const auto token = lexer.next();
    EXPECT_EQ(token.type, type) << text;
    EXPECT_EQ(token.text, text);
  }
  // After ID the caller asks for the image data. The data runs from just after "ID" up to just
  // before "EI", spaces on both sides included.
  const auto data = lexer.inline_image();
  EXPECT_EQ(data.type, ContentTokenType::inline_image);
  EXPECT_EQ(data.text, " \x01 ");
  EXPECT_EQ(lexer.next().text, "EI");
  // Once at the end, the lexer keeps returning end on every later call.
  EXPECT_EQ(lexer.next().type, ContentTokenType::end);
  EXPECT_EQ(lexer.next().type, ContentTokenType::end);
  // decoded_name turns each #xx escape into its byte, which gives the form lexer_draws compares.
  EXPECT_EQ(engine::detail::decoded_name("/Na#6de"), "/Name");
}

}  // namespace
}  // namespace tarnwick
