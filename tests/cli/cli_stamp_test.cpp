// The real tarnwick-cli binary: the number and watermark subcommands.
#include <gtest/gtest.h>

#include "engine/page_checks.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using fixtures::run_program;
using page_checks::without_white_space;

// number takes exactly an input and an output, and watermark takes those plus one text. "Number"
// is checked too, because command words are case-sensitive.
TEST(CliStamp, WrongArgumentCountsPrintTheUsageText) {
  const std::vector<std::vector<std::string>> cases = {
      {"number", "a.pdf"},
      {"number", "a.pdf", "b.pdf", "c"},
      {"watermark", "a.pdf", "b.pdf"},
      {"watermark", "a.pdf", "b.pdf", "text", "extra"},
      {"Number", "a.pdf", "b.pdf"},
  };
  for (const auto& args : cases) {
    auto run = run_program(TARNWICK_CLI_PATH, args);
    EXPECT_EQ(run.status, 2) << args[0];
    // A word in the wrong letter case is no command, and is named before the usage text.
    const std::string lead = args[0] == "Number" ? "unknown command: Number\n" : "";
    EXPECT_TRUE(run.err.starts_with(lead + "Tarnwick CLI\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Both stamping commands write a file that qpdf accepts and print nothing.
TEST(CliStamp, NumberAndWatermarkWriteTheirOutputAndPrintNothing) {
  fixtures::TempFolder folder;
  const auto input = fixtures::write(*fixtures::document(3), folder / "in.pdf");
  // "deep" does not exist yet, so number must create the output's folder.
  const auto numbered = folder / "deep" / "numbered.pdf";
  auto run = run_program(TARNWICK_CLI_PATH, {"number", input.string(), numbered.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // White space is dropped before comparing, so the check does not depend on how the stamp's
  // characters are spaced. The text ends with 2/3: the page's number over the document's three
  // pages.
  EXPECT_EQ(without_white_space(page_checks::page_text(numbered, 2)), "Page22/3");
  EXPECT_TRUE(fixtures::qpdf_check(numbered));

  const auto marked = folder / "marked.pdf";
  // The watermark text has a space at each end. These are not checked, because white space is
  // removed before the comparison.
  run = run_program(TARNWICK_CLI_PATH,
                    {"watermark", input.string(), marked.string(), " Internal use "});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // ends_with: in the extracted text of page 3, the watermark comes after the page's own text.
  EXPECT_TRUE(
      without_white_space(page_checks::page_text(marked, 3, true)).ends_with("Internaluse"));
  EXPECT_TRUE(fixtures::qpdf_check(marked));
}

// Each refusal prints one line, exits with 1 and leaves no output. The watermark rules tested are
// at most 120 characters and ASCII only, so 121 'x' characters and two texts with bytes above 127
// are all refused with the same message.
TEST(CliStamp, ErrorsPrintThePartAfterTheBarAndWriteNothing) {
  fixtures::TempFolder folder;
  const auto input = fixtures::write(*fixtures::document(1), folder / "in.pdf");
  const auto locked =
      fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_256, .user_password = "secret"});
  const auto out = (folder / "out.pdf").string();
  // A locked input is refused by both commands without a password prompt. A missing input gives
  // the IO error with the OS text.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"watermark", input.string(), out, std::string(121, 'x')},
       "Watermark must contain 1-120 ASCII characters\n"},
      {{"watermark", input.string(), out, "\xE2\x80\x83"},
       "Watermark must contain 1-120 ASCII characters\n"},
      {{"watermark", input.string(), out, "na\xC3\xAFve"},
       "Watermark must contain 1-120 ASCII characters\n"},
      {{"number", locked.string(), out}, "Password required\n"},
      {{"watermark", locked.string(), out, "X"}, "Password required\n"},
      {{"number", (folder / "missing.pdf").string(), out},
       "IO error: No such file or directory (os error 2)\n"},
  };
  for (const auto& [args, message] : cases) {
    auto run = run_program(TARNWICK_CLI_PATH, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(run.out, "");
    // Checked after every case, so none of the refusals writes even part of an output.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace tarnwick
