// Single-file compression: the result record's rules (saved percentage, strategy words,
// error-code classes, profiles), the output name reservation and compress_one's failure paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "backend_fixtures.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "detail/compression.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using backend::detail::AdvancedCompressionSettings;
using backend::detail::CompressOptions;
using backend::detail::ReservedOutputs;

// Saved percentage is (input - output) / input × 100, rounded to two decimals with halves moving
// away from zero. For example, 32 → 31 saves 1/32 = 3.125%, which becomes 3.13, and 32 → 33 gives
// -3.125, which becomes -3.13 rather than -3.12. An empty input (0 → 10) yields 0 instead of
// dividing by zero, and growth is negative without limit (1 → 3 is -200).
TEST(SavedPercent, TwoDecimalsHalvesAwayFromZero) {
  struct Case {
    uint64_t input, output;
    double expected;
  };
  const std::vector<Case> cases = {
      {32, 31, 3.13}, {32, 33, -3.13}, {3, 2, 33.33}, {1000, 1500, -50},
      {0, 10, 0},     {10, 10, 0},     {100, 0, 100}, {8, 1, 87.5},
      {3, 1, 66.67},  {6, 1, 83.33},   {1, 3, -200},  {7, 8, -14.29},
  };
  // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the rounded result must be the
  // double nearest the decimal literal, not merely close to it.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(backend::detail::saved_percent(c.input, c.output), c.expected)
        << c.input << " -> " << c.output;
  }
}

// Fields are given by position, and the cases show the order of the rules. A nonzero fifth count
// gives "black-white". Otherwise a nonzero fourth count gives "grayscale", and otherwise a nonzero
// third count gives "color". A zero first count gives "no-images" whatever the flag says. When
// only the first two counts are set, the flag chooses between "already-optimized" and
// "structure-only".
TEST(StrategyWord, FirstRuleThatHolds) {
  struct Case {
    backend::detail::ImageCompressionStats stats;
    const char* word;
  };
  // Neighbouring cases differ in one field, so a rule checked in the wrong order changes exactly
  // one expected word.
  const std::vector<Case> cases = {
      {{5, 3, 0, 2, 1, false}, "black-white"},    {{5, 3, 0, 2, 0, false}, "grayscale"},
      {{5, 3, 1, 0, 0, false}, "color"},          {{0, 0, 0, 0, 0, false}, "no-images"},
      {{0, 0, 0, 0, 0, true}, "no-images"},       {{4, 0, 0, 0, 0, true}, "already-optimized"},
      {{4, 0, 0, 0, 0, false}, "structure-only"},
  };
  for (const auto& c : cases) EXPECT_EQ(backend::detail::strategy_word(c.stats), c.word);
}

// A failure record's code: the error's own code, or for a plain or processing_error one, its
// class: by the system error number when it has one, else by its wording.
TEST(ErrorCodes, CodesPassAndProcessingErrorsAreClassified) {
  struct Case {
    Error error;
    const char* code;
    const char* message;
  };
  // The expected messages are the full text a system error produces (prefix, then the platform
  // wording, then "(os error N)"), so a change to how Error::system formats its text fails here as
  // well as a change to classification.
  const std::vector<Case> cases = {
      {Error(ErrorCode::invalid_pdf, "Input is not a PDF file"), "invalid_pdf",
       "Input is not a PDF file"},
      // Cancelled is a code; the engine's own cancellation text is plain.
      {Error("Compression cancelled"), "processing_error", "Compression cancelled"},
      {Error(ErrorCode::cancelled, "Compression cancelled"), "cancelled", "Compression cancelled"},

      // By system error number on this platform.
      {Error::system(EACCES, "Could not finalize output: "), "permission_denied",
       "Could not finalize output: Permission denied (os error 13)"},
      {Error::system(EPERM), "permission_denied", "Operation not permitted (os error 1)"},
      {Error::system(EROFS), "permission_denied", "Read-only file system (os error 30)"},
      {Error::system(EBUSY), "file_in_use", "Device or resource busy (os error 16)"},
      {Error::system(ETXTBSY), "file_in_use", "Text file busy (os error 26)"},
      {Error::system(ENOSPC, "write: "), "disk_full",
       "write: No space left on device (os error 28)"},
      {Error::system(EDQUOT), "disk_full", "Disk quota exceeded (os error 122)"},
      {Error::system(ENOMEM), "out_of_memory", "Cannot allocate memory (os error 12)"},
      {Error::out_of_memory(), "out_of_memory", "memory allocation failed"},
      // Numbers that mean other things elsewhere are plain failures here.
      {Error::system(EIO, "x: "), "processing_error", "x: Input/output error (os error 5)"},
      {Error::system(EPIPE), "processing_error", "Broken pipe (os error 32)"},
      {Error::system(EHOSTDOWN), "processing_error", "Host is down (os error 112)"},
      // The number decides, not the words around it.
      {Error::system(ENOENT, "memory map in use: "), "processing_error",
       "memory map in use: No such file or directory (os error 2)"},
      {Error::system(EACCES).with_code(ErrorCode::processing_error), "permission_denied",
       "Permission denied (os error 13)"},

      // Without a number, by wording; a number written in the text is just text.
      {Error("x: (os error 5)"), "processing_error", "x: (os error 5)"},
      {Error("x (os error 32)"), "processing_error", "x (os error 32)"},
      {Error("x (os error 112)"), "processing_error", "x (os error 112)"},
      {Error("ACCESS IS DENIED"), "permission_denied", "ACCESS IS DENIED"},
      {Error("The file is Being Used"), "file_in_use", "The file is Being Used"},
      {Error("drive in use"), "file_in_use", "drive in use"},
      {Error("DISK FULL"), "disk_full", "DISK FULL"},
      {Error("std::bad_alloc: ALLOCATION"), "out_of_memory", "std::bad_alloc: ALLOCATION"},
      // The first class in test order wins.
      {Error("permission denied while in use"), "permission_denied",
       "permission denied while in use"},
      // An explicit processing_error is sorted like a plain error; other codes stay.
      {Error(ErrorCode::processing_error, "out of memory"), "out_of_memory", "out of memory"},
      {Error(ErrorCode::image_error, "out of memory"), "image_error", "out of memory"},
      {Error::system(ENOMEM).with_code(ErrorCode::image_error), "image_error",
       "Cannot allocate memory (os error 12)"},
      // Bars in a message are text.
      {Error(ErrorCode::image_error, "dir|a.png: x"), "image_error", "dir|a.png: x"},
      {Error("a|b|c"), "processing_error", "a|b|c"},
      // Full lower-casing: letters beyond ASCII match too.
      {Error("ÄCCESS: PERMİSSİON DENİED"), "permission_denied", "ÄCCESS: PERMİSSİON DENİED"},
      {Error("JPEG 编码失败：Out Of MEMORY"), "out_of_memory", "JPEG 编码失败：Out Of MEMORY"},
      {Error("Unrelated failure"), "processing_error", "Unrelated failure"},
  };
  // The start record supplies the input path and byte count that every failure record copies, so
  // each case below can check them against "in.pdf" and 42.
  const backend::detail::FileStart file{"in.pdf", 42, std::chrono::steady_clock::now()};
  for (const auto& c : cases) {
    // failure_result builds the record only from the error and the start record, so no file is
    // touched and the classification can be tested without a document.
    const auto result = backend::detail::failure_result(c.error, file);
    // Streaming the error's text after each expectation names the failing case, because the cases
    // themselves carry no label.
    EXPECT_EQ(result.error_code, c.code) << c.error.text();
    EXPECT_EQ(result.error, c.message) << c.error.text();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.input_path, "in.pdf");
    EXPECT_EQ(result.input_bytes, 42u);
    // On failure, each optional output field must stay empty; `||` relies on each field converting
    // to false when unset, so one filled field fails the check.
    EXPECT_FALSE(result.output_path || result.output_bytes || result.saved_percent ||
                 result.target_dpi || result.strategy);
  }
}

// The three profile words match exactly: different case, a trailing space or an empty word all
// fall back to the balanced settings. Custom settings replace the word's settings entirely, with
// resolution clamped to 72..400 and quality to 35..100, so {0, 255} becomes {72, 100} and {401,
// 34} becomes {400, 35}. The two flags pass through unchanged.
TEST(CompressionProfile, WordsAndClampedCustomSettings) {
  struct Case {
    std::string word;
    std::optional<AdvancedCompressionSettings> custom;
    AdvancedCompressionSettings expected;
  };
  const std::vector<Case> cases = {
      {"high", std::nullopt, {220, 88, false, false}},
      {"smallest", std::nullopt, {110, 58, true, true}},
      {"balanced", std::nullopt, {160, 76, true, true}},
      {"High", std::nullopt, {160, 76, true, true}},
      {"high ", std::nullopt, {160, 76, true, true}},
      {"", std::nullopt, {160, 76, true, true}},
      {"high", AdvancedCompressionSettings{0, 255, false, true}, {72, 100, false, true}},
      {"smallest", AdvancedCompressionSettings{401, 34, true, false}, {400, 35, true, false}},
      {"x", AdvancedCompressionSettings{72, 35, false, false}, {72, 35, false, false}},
      {"x", AdvancedCompressionSettings{400, 100, true, true}, {400, 100, true, true}},
  };
  // Each field is compared on its own so that a failure names the field as well as the word that
  // produced it.
  for (const auto& c : cases) {
    const auto s = backend::detail::compression_profile(c.word, c.custom);
    EXPECT_EQ(s.target_dpi, c.expected.target_dpi) << c.word;
    EXPECT_EQ(s.jpeg_quality, c.expected.jpeg_quality) << c.word;
    EXPECT_EQ(s.auto_grayscale, c.expected.auto_grayscale) << c.word;
    EXPECT_EQ(s.auto_black_white, c.expected.auto_black_white) << c.word;
  }
}

// Every test starts with a fresh temporary folder and an empty set of reserved names, so nothing
// reserved in one test leaks into another.
class Reservation : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  backend::detail::ReservedNames reserved;

  // Returns the error text when reservation fails, and otherwise the reserved path relative to the
  // temporary folder, so a single string comparison covers both outcomes.
  std::string reserve(const fs::path& output_folder, const fs::path& input) {
    auto name = backend::detail::reserve_output_name(output_folder, input, reserved);
    if (!name) return name.error().text();
    // The dereference assumes the reserved path lies under the temporary folder, which holds for
    // every call in these tests.
    return base::strip_path_prefix(*name, folder.path())->string();
  }
};

// The file already on disk takes the plain name, so the first input gets the second name, "-2".
// The second input, from another folder with the same stem, finds -2 reserved by the batch and
// gets -3. Disk and batch reservations both count as taken.
TEST_F(Reservation, SameStemsDiskAndBatchTakeTurns) {
  fixtures::spit(folder / "a-compressed.pdf", "x");
  auto first = backend::detail::reserve_output_name(folder.path(), "/in/one/a.pdf", reserved);
  auto second = backend::detail::reserve_output_name(folder.path(), "/in/two/a.pdf", reserved);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, folder / "a-compressed-2.pdf");
  EXPECT_EQ(*second, folder / "a-compressed-3.pdf");
  // A link, even a dangling one, is never written through: its name is taken. So is a pipe's.
  fs::create_symlink(folder / "missing", folder / "b-compressed.pdf");
  // An upper-case ".PDF" input still produces a lower-case ".pdf" output.
  EXPECT_EQ(backend::detail::reserve_output_name(folder.path(), "b.PDF", reserved).value(),
            folder / "b-compressed-2.pdf");
  // mkfifo returns 0 on success; ASSERT stops the test if the pipe cannot be made, since the check
  // that follows would then prove nothing.
  ASSERT_EQ(::mkfifo((folder / "p-compressed.pdf").c_str(), 0600), 0);
  EXPECT_EQ(backend::detail::reserve_output_name(folder.path(), "p.pdf", reserved).value(),
            folder / "p-compressed-2.pdf");
  // Only the last extension is removed and the input's folders are ignored, so "x/a.b.pdf" gives
  // the stem "a.b" and a relative input path works.
  EXPECT_EQ(backend::detail::reserve_output_name(folder.path(), "x/a.b.pdf", reserved).value(),
            folder / "a.b-compressed.pdf");
  // The dangling link's target is still absent, so reserving did not create anything through the
  // link.
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

// The search of a series resumes where its last one ended; the names are those a search from
// the start would find, for every series on its own, whatever stands on disk.
TEST_F(Reservation, ManyInputsOfOneNameGetConsecutiveFreeNames) {
  // Trace for "a": -2 and -4 are on disk. The first call gets the plain name. The second skips the
  // reserved plain name and the on-disk -2, landing on -3. The third resumes at -4, finds it on
  // disk, and takes -5; the next calls take -6 and -7. "b" starts past its on-disk plain name at
  // -2. "A" is a separate series, and the stem "a-compressed" forms a new series
  // "a-compressed-compressed".
  fs::create_directory(folder / "other");
  for (const char* taken : {"a-compressed-2.pdf", "a-compressed-4.pdf", "b-compressed.pdf"}) {
    fixtures::spit(folder / taken, "x");
  }
  const std::vector<std::pair<fs::path, std::string>> calls = {
      {"/in/1/a.pdf", "a-compressed.pdf"},
      {"/in/2/a.pdf", "a-compressed-3.pdf"},
      {"/in/1/b.pdf", "b-compressed-2.pdf"},
      {"/in/3/a.pdf", "a-compressed-5.pdf"},
      {"/in/4/a.pdf", "a-compressed-6.pdf"},
      {"/in/2/b.pdf", "b-compressed-3.pdf"},
      {"/in/5/A.pdf", "A-compressed.pdf"},
      {"/in/6/a.pdf", "a-compressed-7.pdf"},
      {"/in/1/a-compressed.pdf", "a-compressed-compressed.pdf"},
  };
  // The calls are interleaved on purpose, so each series has to keep its own resume point while
  // the others advance.
  for (const auto& [input, expected] : calls) EXPECT_EQ(reserve(folder.path(), input), expected);
  // Another folder is a series of its own.
  EXPECT_EQ(reserve(folder / "other", "/in/1/a.pdf"), "other/a-compressed.pdf");
  EXPECT_EQ(reserve(folder / "other", "/in/2/a.pdf"), "other/a-compressed-2.pdf");
}

// The plain name and -2 through -9999 are all reserved, and the search gives up rather than trying
// -10000. Since -10000 is free, any search past the 9999th name would have succeeded.
TEST_F(Reservation, NamesRunOutAndBadStems) {
  for (int n = 1; n <= 9999; ++n) {
    reserved.paths.insert(folder / (n == 1 ? std::string("c-compressed.pdf")
                                           : "c-compressed-" + std::to_string(n) + ".pdf"));
  }
  // A second request fails the same way: the exhausted search still ends in the same error rather
  // than finding a name.
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(
        fixtures::error_of(backend::detail::reserve_output_name(folder.path(), "c.pdf", reserved)),
        "Could not find an available output file name");
  }
  // A stem that is not valid text, and a path with no file name at all, are both refused before
  // any name is searched.
  EXPECT_EQ(fixtures::error_of(
                backend::detail::reserve_output_name(folder.path(), "/in/\xff\xfe.pdf", reserved)),
            "Invalid PDF file name");
  EXPECT_EQ(fixtures::error_of(backend::detail::reserve_output_name(folder.path(), "/", reserved)),
            "Invalid PDF file name");
}

// Every test gets its own folder, reservation state and cancel flag, and runs with the balanced
// profile by default. The flag is a shared atomic, so a test can set it before calling.
class CompressOne : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  ReservedOutputs reserved;
  CompressOptions options{"balanced", std::nullopt, std::nullopt, false};
  pdf_compress::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);

  // Consecutive runs in one test share the fixture's reservation state, so names reserved by
  // earlier runs, including failed ones, affect later output names.
  backend::detail::CompressionResult run(const fs::path& input, const fs::path& out) {
    return backend::detail::compress_one(input, out, options, cancel, reserved);
  }
};

TEST_F(CompressOne, CompressesIntoTheReservedName) {
  const auto input = fixtures::photo_pdf(folder / "photo.pdf", 1, 400);
  const std::string before = fixtures::slurp(input);
  // The nested output folder does not exist beforehand, so this also checks that missing parent
  // folders are created.
  const auto result = run(input, folder / "out" / "nested");
  ASSERT_TRUE(result.success) << *result.error;
  EXPECT_EQ(result.output_path, (folder / "out" / "nested" / "photo-compressed.pdf").string());
  EXPECT_EQ(result.input_bytes, before.size());
  EXPECT_EQ(result.output_bytes, fs::file_size(*result.output_path));
  // The reported percentage must agree with the formula applied to the actual file sizes, not to
  // some estimate taken during compression.
  EXPECT_EQ(result.saved_percent,
            backend::detail::saved_percent(before.size(), *result.output_bytes));
  // 160 is the balanced profile's resolution.
  EXPECT_EQ(result.target_dpi, 160u);
  EXPECT_EQ(result.strategy, "color");
  EXPECT_EQ(result.images_seen, 1u);
  EXPECT_EQ(result.images_processed, 1u);
  EXPECT_FALSE(result.error || result.error_code);
  EXPECT_TRUE(fixtures::qpdf_check(*result.output_path));
  // The input's bytes must be unchanged: compression never writes back to its source.
  EXPECT_EQ(fixtures::slurp(input), before);
  // Only the final file remains in the folder, so the temporary was renamed or removed.
  EXPECT_EQ(fixtures::file_names(folder / "out" / "nested"),
            std::vector<std::string>{"photo-compressed.pdf"});
}

// None of these inputs is a regular file with a stem and a ".pdf" extension. They are a folder, a
// file with no extension, one with a longer extension, a name that is only ".pdf" (std::filesystem
// treats that as a stem with no extension), a dangling link and a missing file.
TEST_F(CompressOne, InputsThatAreNotPdfFiles) {
  fs::create_directory(folder / "folder.pdf");
  fixtures::spit(folder / "noext", "%PDF-1.4");
  fixtures::spit(folder / "x.pdfa", "%PDF-1.4");
  fixtures::spit(folder / ".pdf", "%PDF-1.4");
  fs::create_symlink(folder / "missing.pdf", folder / "dangling.pdf");
  for (const auto* name : {"folder.pdf", "noext", "x.pdfa", ".pdf", "dangling.pdf", "absent.pdf"}) {
    const auto result = run(folder / name, folder / "out");
    EXPECT_EQ(result.error, "Input is not a PDF file") << name;
    EXPECT_EQ(result.error_code, "invalid_pdf") << name;
  }
  // Every rejection happens before the output folder is created.
  EXPECT_FALSE(fs::exists(folder / "out"));
}

// The record still reports the input, with its invalid byte replaced by the Unicode replacement
// character, together with the real size read from disk.
TEST_F(CompressOne, FileNameThatIsNotText) {
  const auto input = fixtures::photo_pdf(folder / "bad\xff.pdf", 9);
  const auto result = run(input, folder / "out");
  EXPECT_EQ(result.error, "Invalid PDF file name");
  EXPECT_EQ(result.error_code, "processing_error");
  EXPECT_EQ(result.input_path, (folder / "bad\xEF\xBF\xBD.pdf").string());
  EXPECT_EQ(result.input_bytes, fs::file_size(input));
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

// Extension matching ignores case. The stem keeps its case and the output extension is lower-case.
TEST_F(CompressOne, CapitalExtensionIsAPdf) {
  const auto input = fixtures::photo_pdf(folder / "SCAN.PDF", 2);
  const auto result = run(input, folder / "out");
  ASSERT_TRUE(result.success) << *result.error;
  EXPECT_EQ(result.output_path, (folder / "out" / "SCAN-compressed.pdf").string());
}

// The name passes but the content does not. The engine's refusal is classed invalid_pdf, and the
// temporary made for the output is gone.
TEST_F(CompressOne, AnInputThatIsNotAPdfInsideKeepsNoTemporary) {
  const auto input = fixtures::spit(folder / "fake.pdf", "not a pdf at all");
  const auto result = run(input, folder / "out");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error_code, "invalid_pdf");
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

// A document that parses but has zero pages is refused with its own message, under the same code
// as unreadable content.
TEST_F(CompressOne, ADocumentWithoutPagesIsAnInvalidPdf) {
  const auto input = fixtures::write(*fixtures::document(0), folder / "empty.pdf");
  const auto result = run(input, folder / "out");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error_code, "invalid_pdf");
  EXPECT_EQ(result.error, "The PDF has no readable pages");
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

// The flag is checked before any work starts, so not even the output folder is created.
TEST_F(CompressOne, CancelledBeforeTheStart) {
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 3);
  cancel->store(true);
  const auto result = run(input, folder / "out");
  EXPECT_EQ(result.error, "Compression cancelled");
  EXPECT_EQ(result.error_code, "cancelled");
  EXPECT_FALSE(fs::exists(folder / "out"));
}

// The expected text is built from what create_folder_all itself reports for the same path, so the
// test does not depend on the platform's wording for this error.
TEST_F(CompressOne, OutputFolderThatIsAFile) {
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 4);
  const auto blocker = fixtures::spit(folder / "file", "x");
  const auto result = run(input, blocker / "sub");
  EXPECT_EQ(result.error, "Cannot create output folder: " +
                              base::create_folder_all(blocker / "sub").error().text());
  EXPECT_EQ(result.error_code, "processing_error");
}

TEST_F(CompressOne, ReadOnlyOutputFolder) {
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 5);
  fs::create_directory(folder / "out");
  fixtures::ReadOnlyFolder read_only(folder / "out");
  // Some environments ignore folder permissions; the test skips there rather than passing for the
  // wrong reason.
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  const auto result = run(input, folder / "out");
  // The refusal comes from reserving the temporary, which is the first write into the folder, and
  // its text is the error number the helper observed.
  EXPECT_EQ(result.error,
            "Cannot reserve temporary output: " + base::system_error_text(read_only.refusal()));
  // Nothing was written into the folder.
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

// A crash leaves a temporary behind; later runs neither stumble on it nor touch it.
TEST_F(CompressOne, LeftoverTemporariesNeverBlock) {
  // Neither leftover takes the plain output name, and the run creates its own temporary under
  // another name.
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 6);
  fs::create_directory(folder / "out");
  fixtures::spit(folder / "out" / "a-compressed.pdf.part", "left by a crash");
  fixtures::spit(folder / "out" / "a-compressed.pdf.tarnwick-x1Y2z3.part", "left by a crash");
  const auto first = run(input, folder / "out");
  ASSERT_TRUE(first.success) << *first.error;
  EXPECT_EQ(first.output_path, (folder / "out" / "a-compressed.pdf").string());
  EXPECT_EQ(fixtures::file_names(folder / "out"),
            (std::vector<std::string>{"a-compressed.pdf", "a-compressed.pdf.part",
                                      "a-compressed.pdf.tarnwick-x1Y2z3.part"}));
  // The suffixed leftover keeps its content, so the run neither reused nor overwrote it.
  EXPECT_EQ(fixtures::slurp(folder / "out" / "a-compressed.pdf.tarnwick-x1Y2z3.part"),
            "left by a crash");
}

// Whatever stands at the plain name (a dangling link or a pipe too) is left alone, and the
// output goes to the next name.
TEST_F(CompressOne, AnythingOnThePlainNameMovesTheOutputOn) {
  // Each kind gets a fresh folder and a fresh reservation set, so the -2 result comes from the
  // blocker alone and not from a name reserved for the previous kind.
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 10);
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> blockers = {
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(folder / "nowhere", p); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& [kind, make] : blockers) {
    SCOPED_TRACE(kind);
    const fixtures::TempFolder out;
    make(out / "a-compressed.pdf");
    ReservedOutputs batch;
    const auto result = backend::detail::compress_one(input, out.path(), options, cancel, batch);
    ASSERT_TRUE(result.success) << *result.error;
    EXPECT_EQ(result.output_path, (out / "a-compressed-2.pdf").string());
    EXPECT_EQ(fixtures::file_names(out.path()),
              (std::vector<std::string>{"a-compressed-2.pdf", "a-compressed.pdf"}));
  }
  // The link's target never appears, so the output was not written through the link.
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// An output name that cannot exist fails before the engine reads the input: a file that is not
// a PDF inside shows which came first.
TEST_F(CompressOne, ANameTooLongForTheFolderFailsBeforeTheWork) {
  // With "-compressed.pdf" (15 bytes) appended, a 246-byte stem gives a 261-byte output name,
  // which is too long. The 250-byte input name itself fits. Because the content is not a PDF, an
  // invalid_pdf code would show that the engine ran first.
  const auto input = fixtures::spit(folder / (std::string(246, 'n') + ".pdf"), "not a pdf");
  const auto result = run(input, folder / "out");
  EXPECT_EQ(result.error, "Could not finalize output: " + base::system_error_text(ENAMETOOLONG));
  EXPECT_EQ(result.error_code, "processing_error");
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
  // An output name of exactly 255 bytes fits: the engine is reached and refuses the content.
  const auto fits = fixtures::spit(folder / (std::string(240, 'n') + ".pdf"), "not a pdf");
  EXPECT_EQ(run(fits, folder / "out").error_code, "invalid_pdf");
}

// After a callback throws inside the reservation holder, each later run fails with the same
// message, including the second one.
TEST_F(CompressOne, BrokenReservationStateFailsEveryLaterFile) {
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 7);
  EXPECT_THROW(reserved.with([](auto&) { throw std::runtime_error("holder died"); }),
               std::runtime_error);
  for (int i = 0; i < 2; ++i) {
    const auto result = run(input, folder / "out");
    EXPECT_EQ(result.error, "Output reservation state is unavailable");
    EXPECT_EQ(result.error_code, "processing_error");
  }
}

// A damaged "/UE" lets the right password through to a file key that decrypts nothing: the
// file is refused as unreadable, not compressed into noise and answered as a success.
TEST_F(CompressOne, AKeyThatDoesNotDecryptTheFileIsNoSuccess) {
  // The file is written with AES-256 and a user password, then one of its hex strings is damaged
  // while the password stays correct.
  fixtures::WriteOptions locked;
  locked.encryption = fixtures::Encryption::aes_256;
  locked.user_password = "secret";
  const auto written = fixtures::photo_pdf(folder / "written.pdf", 8, 160, locked);
  const auto input = fixtures::spit(
      folder / "locked.pdf", fixtures::with_hex_string_damaged(fixtures::slurp(written), "/UE"));
  options.password = "secret";
  const auto result = run(input, folder / "out");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error_code, "invalid_pdf");
  // Not even a temporary is left after the refusal.
  EXPECT_EQ(fixtures::file_names(folder / "out"), std::vector<std::string>{});
}

// No password and an empty one are treated alike, as a locked file. A wrong one gets its own code.
TEST_F(CompressOne, EncryptedInputsAndPasswords) {
  fixtures::WriteOptions locked;
  locked.encryption = fixtures::Encryption::aes_256;
  locked.user_password = "secret";
  const auto input = fixtures::photo_pdf(folder / "locked.pdf", 8, 160, locked);
  struct Case {
    std::optional<std::string> password;
    const char* code;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "encrypted_pdf"},
      {"", "encrypted_pdf"},
      {"wrong", "wrong_password"},
      {"secret", nullptr},
  };
  // Each run reuses the fixture's reservation state, so the three failures reserve the plain name,
  // -2 and -3, and the successful run gets -4.
  for (const auto& c : cases) {
    options.password = c.password;
    const auto result = run(input, folder / "out");
    // A null code marks the case expected to succeed.
    if (c.code == nullptr) {
      EXPECT_TRUE(result.success) << *result.error;
    } else {
      EXPECT_EQ(result.error_code, c.code);
    }
  }
  // Only the successful run left a file, under the fourth name: failed files keep their names
  // reserved. No temporary is left behind.
  EXPECT_EQ(fixtures::file_names(folder / "out"),
            std::vector<std::string>{"locked-compressed-4.pdf"});
}

// Keys come out in camelCase, in the record's field order. Unset optionals are written as null,
// and default counts, duration and flags as 0 or false. A negative percentage keeps its sign and
// two decimals.
TEST(CompressionResultJson, KeysInDeclaredOrder) {
  backend::detail::CompressionResult result;
  result.input_path = "in.pdf";
  result.output_path = "out.pdf";
  result.saved_percent = -3.13;
  result.success = true;
  result.target_dpi = 160;
  EXPECT_EQ(backend::detail::to_json(result).dump(),
            R"({"inputPath":"in.pdf","outputPath":"out.pdf","inputBytes":0,"outputBytes":null,)"
            R"("savedPercent":-3.13,"success":true,"error":null,"imagesProcessed":0,)"
            R"("targetDpi":160,"strategy":null,"errorCode":null,"durationMs":0,"imagesSeen":0,)"
            R"("imagesDownsampled":0,"usedOriginal":false})");
}

}  // namespace
}  // namespace tarnwick
