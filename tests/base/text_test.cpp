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

TEST(Text, SystemErrorTextCarriesTheNumber) {
  EXPECT_EQ(base::system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(base::system_error_text(17), "File exists (os error 17)");
}

}  // namespace
}  // namespace tarnwick
