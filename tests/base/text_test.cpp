#include "base/text.h"

#include <gtest/gtest.h>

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

TEST(Text, SystemErrorTextCarriesTheNumber) {
  EXPECT_EQ(base::system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(base::system_error_text(17), "File exists (os error 17)");
}

}  // namespace
}  // namespace tarnwick
