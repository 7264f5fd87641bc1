// The real tarnwick-cli binary: usage, exit statuses, analyze and sanitize.
#include <gtest/gtest.h>

#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using fixtures::run_program;

// The whole usage text, one line per subcommand. Every usage error below compares standard error
// against it in full.
const std::string kUsage =
    "Tarnwick CLI\n"
    "  tarnwick-cli compress <input.pdf> <output.pdf> [high|balanced|smallest]\n"
    "  tarnwick-cli analyze <input.pdf>\n"
    "  tarnwick-cli sanitize <input.pdf> <output.pdf>\n"
    "  tarnwick-cli number <input.pdf> <output.pdf>\n"
    "  tarnwick-cli watermark <input.pdf> <output.pdf> <text>\n"
    "  tarnwick-cli images <output.pdf> <image...>\n"
    "  tarnwick-cli export-scans <input.pdf> <output-dir>\n"
    "  tarnwick-cli watch <input-dir> <output-dir> [profile]\n";

TEST(CliUsage, WrongWordsAndCountsPrintTheUsageText) {
  // Pins the length, so any edit to the usage text also has to change this count.
  ASSERT_EQ(kUsage.size(), 430u);
  // Each case pairs the arguments with the exact standard error. Command words are case-sensitive,
  // and an option in first place is named as an unknown command. "--help" or "--version" followed
  // by more words is a usage error, not a request for help.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, kUsage},
      // A word that is no command is named first, printed as terminal text.
      {{"Compress", "a.pdf", "b.pdf"}, "unknown command: Compress\n" + kUsage},
      {{"--verbose"}, "unknown command: --verbose\n" + kUsage},
      {{"bogus\x1b[2J"}, "unknown command: bogus\\x1b[2J\n" + kUsage},
      {{"analyze"}, kUsage},
      {{"analyze", "a.pdf", "extra"}, kUsage},
      {{"sanitize", "a.pdf"}, kUsage},
      {{"sanitize", "a.pdf", "b.pdf", "c.pdf"}, kUsage},
      {{"--help", "compress"}, kUsage},
      {{"--version", "x"}, kUsage},
  };
  // Every usage error gives status 2 and leaves standard output empty.
  for (const auto& [args, err] : cases) {
    // No working folder is passed: no case here reads or writes a file.
    auto run = run_program(TARNWICK_CLI_PATH, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
  }
}

// Asked for, the usage text and the version are the answer, not a mistake: they go to standard
// output (so that `tarnwick-cli --help | less` shows them) with status 0.
TEST(CliUsage, HelpAndVersionPrintOnStandardOutput) {
  // TARNWICK_VERSION_TEXT must expand to a string literal, since it is joined to its neighbours at
  // compile time.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"--version"}, "tarnwick-cli " TARNWICK_VERSION_TEXT "\n"},
  };
  for (const auto& [args, out] : cases) {
    auto run = run_program(TARNWICK_CLI_PATH, args);
    // args[0] names the failing case in the message.
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
  }
}

// analyze prints one JSON object with two-space indentation, its keys in this fixed order, and a
// newline after the closing brace.
TEST(CliAnalyze, PrintsTheAnalysisAsIndentedJson) {
  fixtures::TempFolder folder;
  // Three plain pages with no images, annotations, attachments, scripts or metadata fields, so
  // every count but pages is zero.
  const auto path = fixtures::write(*fixtures::document(3), folder / "a.pdf");
  auto run = run_program(TARNWICK_CLI_PATH, {"analyze", path.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // "bytes" is the input's size on disk. It is read from the written file, so the expectation
  // holds whatever the writer produced.
  const std::string expected =
      "{\n  \"pages\": 3,\n  \"bytes\": " + std::to_string(std::filesystem::file_size(path)) +
      ",\n  \"encrypted\": false,\n  \"images\": 0,\n"
      "  \"annotations\": 0,\n  \"attachments\": 0,\n"
      "  \"hasJavascript\": false,\n  \"metadataFields\": 0\n}\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

// Analysing only reads: a link the reader could not parse leaves the rest to report.
TEST(CliAnalyze, ReportsWhatWasReadOfADamagedFile) {
  fixtures::TempFolder folder;
  std::vector<std::string> objects = fixtures::one_page_objects();
  // The page is replaced by one that lists annotation 4 0 R. That annotation is then appended with
  // a /Border array that is never closed.
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>";
  objects.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0 >>");
  const auto path =
      fixtures::spit(folder / "damaged.pdf", fixtures::handmade_pdf(objects, "/Root 1 0 R"));
  auto run = run_program(TARNWICK_CLI_PATH, {"analyze", path.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the start is compared: the one page is still counted. Status 0 and an empty standard
  // error show the broken annotation does not fail the analysis.
  EXPECT_TRUE(run.out.starts_with("{\n  \"pages\": 1,\n")) << run.out;
  EXPECT_EQ(run.err, "");
}

// Each failure prints one line on standard error, exits with 1, and prints nothing on standard
// output. A missing file gives the OS text, bytes that are not a PDF give a parse error, and an
// AES-256 file with a user password gives "Password required" from both analyze and sanitize.
TEST(CliErrors, PrintThePartAfterTheLastBarAndExitWithOne) {
  fixtures::TempFolder folder;
  const auto locked =
      fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_256, .user_password = "secret"});
  fixtures::spit(folder / "bad.pdf", "not a pdf at all");
  // Opened with the empty user password, whose damaged "/UE" unwraps a key that is not the file's.
  const auto damaged = fixtures::spit(
      folder / "damaged.pdf",
      fixtures::with_hex_string_damaged(
          fixtures::slurp(fixtures::write(*fixtures::document(1), folder / "owner-only.pdf",
                                          {.encryption = fixtures::Encryption::aes_256})),
          "/UE"));
  // The damaged case expects the decryption error text in full, from its kind through the /Perms
  // detail.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"analyze", (folder / "missing.pdf").string()},
       "IO error: No such file or directory (os error 2)\n"},
      {{"analyze", (folder / "bad.pdf").string()}, "couldn't parse input: invalid file header\n"},
      {{"analyze", locked.string()}, "Password required\n"},
      {{"sanitize", locked.string(), (folder / "out.pdf").string()}, "Password required\n"},
      {{"sanitize", damaged.string(), (folder / "out.pdf").string()},
       "decryption error: the password is accepted but the file key it unlocks does not decrypt "
       "the document (/Perms does not match)\n"},
  };
  for (const auto& [args, message] : cases) {
    auto run = run_program(TARNWICK_CLI_PATH, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(run.out, "");
  }
  // Checked once after all cases: neither sanitize case, whether refused for a password or a
  // decryption error, leaves an output file.
  EXPECT_FALSE(std::filesystem::exists(folder / "out.pdf"));
}

TEST(CliSanitize, WritesACheckedCopyAndPrintsNothing) {
  fixtures::TempFolder folder;
  auto pdf = fixtures::document(2);
  // The input gets an /Info dictionary with an author. Its first page gets a link whose action is
  // JavaScript carrying the marker text LINK-SCRIPT.
  pdf->getTrailer().replaceKey(
      "/Info", pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Author (Someone) >>")));
  pdf->getRoot().getKey("/Pages").getKey("/Kids").getArrayItem(0).replaceKey(
      "/Annots", QPDFObjectHandle::parse("[<< /Subtype /Link /Rect [0 0 9 9] /A << /S /JavaScript "
                                         "/JS (LINK-SCRIPT) >> >>]"));
  const auto input = fixtures::write(*pdf, folder / "in.pdf");
  // The "deep" folder does not exist, so the run shows that sanitize creates the output's parent
  // folders.
  const auto output = folder / "deep" / "out.pdf";
  auto run = run_program(TARNWICK_CLI_PATH, {"sanitize", input.string(), output.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fixtures::qpdf_check(output));
  // The document information dictionary is gone from the trailer, not just emptied.
  EXPECT_FALSE(fixtures::read(output)->getTrailer().hasKey("/Info"));
  // The marker is looked for in the raw bytes of the output.
  EXPECT_EQ(fixtures::slurp(output).find("LINK-SCRIPT"), std::string::npos);
  // analyze is used as the script detector. The input must report JavaScript, which shows the
  // detector sees this link, and the output must not.
  const auto scripts = [](const std::filesystem::path& path) {
    auto analysis = run_program(TARNWICK_CLI_PATH, {"analyze", path.string()});
    return analysis.out.find("\"hasJavascript\": true") != std::string::npos;
  };
  EXPECT_TRUE(scripts(input));
  EXPECT_FALSE(scripts(output));
}

}  // namespace
}  // namespace tarnwick
