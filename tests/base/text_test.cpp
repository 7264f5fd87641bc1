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
