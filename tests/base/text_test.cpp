#include "base/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <system_error>

#include "base/system_error.h"

namespace tarnwick {
namespace {

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xE2\x82", "a\xEF\xBF\xBD"},
      {"\xE2\x82"
       "b",
       "\xEF\xBF\xBD"
       "b"},
      // Surrogates and overlong forms are invalid.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base::lossy_utf8(bytes), text);
    EXPECT_EQ(base::is_valid_utf8(bytes), bytes == text);
  }
}

// The one White_Space table serves the watermark's trim and the blank file-name test.
TEST(Text, UnicodeWhiteSpaceIsTrimmedAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
    bool blank;
  };
  const Case cases[] = {
      {"", "", true},
      {" \t\n\v\f\r", "", true},
      // NEL, no-break space, ogham space, en quad, hair space, line and paragraph separators,
      // narrow no-break space, medium mathematical space, ideographic space.
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
       "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "", true},
      {"\xE3\x80\x80 Draft \xC2\xA0"
       "copy\xE2\x80\x83\n",
       "Draft \xC2\xA0"
       "copy",
       false},
      // Zero-width space and byte-order mark are not White_Space.
      {"\xE2\x80\x8B"
       "a"
       "\xEF\xBB\xBF",
       "\xE2\x80\x8B"
       "a"
       "\xEF\xBB\xBF",
       false},
      // Invalid bytes are kept, also when they sit next to white space.
      {" \xFF ", "\xFF", false},
      {"\xE3\x80", "\xE3\x80", false},
      {" \x80\x80", "\x80\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::trim_unicode_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(base::is_unicode_blank(c.text), c.blank) << c.text;
  }
}

// Edges turn errors into texts; everything between keeps the code and the system number.
// Escapes are chosen by code point, not by byte: the continuation bytes of ordinary letters lie
// in the C1 range too, and a lone C1 byte is not a control but an invalid sequence.
TEST(Text, TerminalTextEscapesControlCodePointsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.pdf", "plain name.pdf"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
      {"line\nfeed\r\t", "line\\nfeed\\r\\t"},
      {"C:\\dir", "C:\\\\dir"},
      // NEL and CSI as code points; U+00A0 is the first that is not a control.
      {"\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0085\\u009b\\u009f\xc2\xa0"},
      // ā (C4 81) and 一 (E4 B8 80) carry continuation bytes from the C1 range.
      {"\xc4\x81\xe4\xb8\x80", "\xc4\x81\xe4\xb8\x80"},
      // A lone 9B byte is invalid UTF-8: it becomes U+FFFD, which a terminal does not act on.
      {"a\x9b"
       "b",
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(base::terminal_text(bytes), shown) << shown;
}

TEST(Error, TextsAndTheKindKeptThroughContext) {
  const std::pair<Error, std::string> texts[] = {
      {Error("plain | bars stay"), "plain | bars stay"},
      {Error(ErrorCode::invalid_pdf, "IO error: x"), "invalid_pdf|IO error: x"},
      {Error::system(ENOENT, "IO error: "), "IO error: No such file or directory (os error 2)"},
      {Error::system(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)"},
      {Error::system(std::make_error_code(std::future_errc::no_state), "wait: "),
       "wait: " + std::make_error_code(std::future_errc::no_state).message()},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(error.text(), text);
  EXPECT_EQ(Error::system(std::make_error_code(std::errc::file_exists)).os_error(), EEXIST);
  EXPECT_EQ(Error::system(std::make_error_code(std::future_errc::no_state)).os_error(), 0);

  const Error inner = Error::system(EACCES).with_code(ErrorCode::image_error);
  const Error outer = base::lossy_utf8(inner.with_context("a\xFF: "));
  EXPECT_EQ(outer.text(), "image_error|a\xEF\xBF\xBD: Permission denied (os error 13)");
  EXPECT_TRUE(outer.is(ErrorCode::image_error));
  EXPECT_EQ(outer.os_error(), EACCES);
}

TEST(Text, SystemErrorTextCarriesTheNumber) {
  EXPECT_EQ(base::system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(base::system_error_text(17), "File exists (os error 17)");
}

}  // namespace
}  // namespace tarnwick
