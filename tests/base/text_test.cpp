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
