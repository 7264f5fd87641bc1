// The tool commands and the target-size command through the dispatcher: output folders, free
// names, the filename rule, passwords per input and the targetMb bounds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <set>

#include "backend_fixtures.h"
#include "base/files.h"
#include "base/system_error.h"
#include "detail/output_names.h"
#include "detail/tool_commands.h"
#include "engine/image_codec.h"
#include "support/handmade_pdf.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using backend::Json;
using fixtures::invoke_json;
using nlohmann::json;

// Each case runs in its own numbered subfolder, so the files laid down for one case cannot shift
// the expected name of another. Numbering starts at 2. A name without an extension ("album") gets
// ".pdf" on its numbered forms. A folder part is dropped once numbering starts ("sub/x.pdf" gives
// "x-2.pdf"). A dot-only name (".pdf") keeps its whole text as the stem. Only the last dot splits
// off the extension ("a.b.pdf" gives "a.b-2.pdf").
TEST(UniqueNamedOutput, NamesAndNumberedVariants) {
  fixtures::TempFolder folder;
  struct Case {
    std::vector<std::string> existing;
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "scan-numbered.pdf", "scan-numbered.pdf"},
      {{"scan-numbered.pdf"}, "scan-numbered.pdf", "scan-numbered-2.pdf"},
      {{"scan-numbered.pdf", "scan-numbered-2.pdf"}, "scan-numbered.pdf", "scan-numbered-3.pdf"},
      {{}, "album", "album"},
      {{"album"}, "album", "album-2.pdf"},
      {{"x.pdf"}, "sub/x.pdf", "sub/x.pdf"},
      {{"sub/x.pdf"}, "sub/x.pdf", "x-2.pdf"},
      {{"tarnwick-diagnostics.txt"}, "tarnwick-diagnostics.txt", "tarnwick-diagnostics-2.txt"},
      {{".pdf"}, ".pdf", ".pdf-2.pdf"},
      {{"a.b.pdf"}, "a.b.pdf", "a.b-2.pdf"},
      {{"\xff.pdf"}, "\xff.pdf", "output-2.pdf"},
      {{"r.\xff"}, "r.\xff", "r-2.pdf"},
  };
  // The subfolder "sub" is made before the existing files are written, so the "sub/x.pdf" case has
  // somewhere to put its file.
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path dir = folder / std::to_string(i);
    fs::create_directories(dir / "sub");
    for (const auto& name : cases[i].existing) fixtures::spit(dir / name, "x");
    EXPECT_EQ(backend::detail::unique_named_output(dir, cases[i].name), dir / cases[i].expected)
        << cases[i].name;
  }
  // When every numbered name is taken the last resort is returned untested.
  const fs::path full = folder / "full";
  fs::create_directory(full);
  fixtures::spit(full / "f.pdf", "x");
  // This fills every numbered candidate from 2 to 9999, 9998 files in all. The empty content is
  // enough, because only whether a name is taken matters.
  for (int n = 2; n <= 9999; ++n) fixtures::spit(full / ("f-" + std::to_string(n) + ".pdf"), "");
  EXPECT_EQ(backend::detail::unique_named_output(full, "f.pdf"), full / "f-new.pdf");
}

TEST(UniqueNamedOutput, AnUnreadableCandidateCountsAsFree) {
  // "blocker" is a file, so asking about "blocker/a.pdf" fails rather than reporting the name as
  // taken. The helper then hands back the plain name.
  fixtures::TempFolder folder;
  // A file in the way of the folder part makes the metadata query fail (not a directory).
  fixtures::spit(folder / "blocker", "x");
  EXPECT_EQ(backend::detail::unique_named_output(folder / "blocker", "a.pdf"),
            folder / "blocker" / "a.pdf");
}

TEST(ToolRules, StemsFilenamesPasswordsAndTargets) {
  // The stem is the last path part without its final extension. A leading dot alone does not count
  // as an extension, as ".hidden" shows.
  EXPECT_EQ(backend::detail::output_stem("/x/scan.pdf"), "scan");
  EXPECT_EQ(backend::detail::output_stem("/x/.hidden"), ".hidden");
  EXPECT_EQ(backend::detail::output_stem("/x/a.b.pdf"), "a.b");
  // An empty path, a root, a ".." last part, or a stem with the \xff byte all fall back to
  // "document".
  for (const char* none : {"", "/", "/x/..", "/x/\xff.pdf"}) {
    EXPECT_EQ(backend::detail::output_stem(none), "document") << none;
  }

  EXPECT_EQ(backend::detail::output_file_name(std::nullopt, "merged.pdf"), "merged.pdf");
  EXPECT_EQ(backend::detail::output_file_name("", "merged.pdf"), "merged.pdf");
  // Whitespace-only names fall back to the default: plain space, tab, the ideographic space and
  // the no-break space. Any other name is kept verbatim, with its padding and leading dots.
  EXPECT_EQ(backend::detail::output_file_name(" \t\u3000\u00a0", "merged.pdf"), "merged.pdf");
  EXPECT_EQ(backend::detail::output_file_name(" report.pdf ", "merged.pdf"), " report.pdf ");
  EXPECT_EQ(backend::detail::output_file_name("..report.pdf", "merged.pdf"), "..report.pdf");

  const backend::detail::TextMap passwords = {{"/a.pdf", ""}, {"/b.pdf", "pw"}};
  // Password keys match paths exactly and case-sensitively. "/B.pdf" gets no password even though
  // "/b.pdf" has one, and "/a.pdf" keeps its empty string rather than losing it.
  EXPECT_EQ(backend::detail::input_passwords({"/a.pdf", "/B.pdf", "/b.pdf"}, passwords),
            (std::vector<backend::detail::Password>{"", std::nullopt, "pw"}));
  EXPECT_EQ(backend::detail::input_passwords({"/a.pdf"}, std::nullopt),
            (std::vector<backend::detail::Password>{std::nullopt}));
  // A batch's own password stands in for inputs without an entry, never for an empty entry.
  EXPECT_EQ(backend::detail::input_password("/a.pdf", passwords, "all"), "");
  EXPECT_EQ(backend::detail::input_password("/c.pdf", passwords, "all"), "all");
  EXPECT_EQ(backend::detail::input_password("/c.pdf", std::nullopt, "all"), "all");

  struct Target {
    double mb;
    std::optional<uint64_t> bytes;
  };
  // Megabytes here are 1024 × 1024 bytes, and the product is truncated: 0.1 × 1048576 = 104857.6
  // gives 104857. Both ends, 0.1 and 10240, are accepted. Anything below, above, zero, negative,
  // NaN or infinite is refused with the same text.
  const std::vector<Target> targets = {
      {0.1, 104857},  {1.5, 1572864}, {10240, 10737418240ULL},
      {5, 5242880},   {0.09999, {}},  {10240.0001, {}},
      {0, {}},        {-1, {}},       {std::nan(""), {}},
      {INFINITY, {}},
  };
  for (const auto& t : targets) {
    auto bytes = backend::detail::target_bytes(t.mb);
    if (t.bytes) {
      EXPECT_EQ(bytes.value(), *t.bytes) << t.mb;
    } else {
      EXPECT_EQ(fixtures::error_of(bytes),
                "invalid_target|Target size must be between 0.1 MB and 10 GB")
          << t.mb;
    }
  }
}

// Members initialise in declaration order, so the folder exists before the three-page "scan.pdf"
// is written into it. "out" is only a path and is left for each command to create.
class ToolCommands : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path scan = fixtures::write(*fixtures::document(3), folder / "scan.pdf");
  std::string out = (folder / "out").string();
};

TEST_F(ToolCommands, NumberTwiceGivesANumberedSecondName) {
  const json args = {{"path", scan.string()}, {"outputDir", out}};
  auto first = invoke_json("number_pdf_pages", args);
  // Both calls share one output folder. The second finds "scan-numbered.pdf" already taken and
  // moves on to the "-2" form.
  auto second = invoke_json("number_pdf_pages", args);
  ASSERT_TRUE(first.answer.has_value()) << fixtures::error_of(first.answer);
  ASSERT_TRUE(second.answer.has_value()) << fixtures::error_of(second.answer);
  EXPECT_EQ(*first.answer, (folder / "out" / "scan-numbered.pdf").string());
  EXPECT_EQ(*second.answer, (folder / "out" / "scan-numbered-2.pdf").string());
  EXPECT_TRUE(fixtures::qpdf_check(folder / "out" / "scan-numbered.pdf"));
}

TEST_F(ToolCommands, MergeFilenameRule) {
  const json paths = {scan.string(), scan.string()};
  struct Case {
    json filename;
    std::string written;
  };
  // The cases run in order against the same folder. The empty and blank names fall back to
  // "merged.pdf", which the null case already wrote, so they land on "-2" and "-3". Given names
  // are kept with their spaces.
  const std::vector<Case> cases = {
      {nullptr, "merged.pdf"},          {"", "merged-2.pdf"},
      {"   ", "merged-3.pdf"},          {"report.pdf", "report.pdf"},
      {" spaced.pdf ", " spaced.pdf "},
  };
  for (const auto& c : cases) {
    auto call =
        invoke_json("merge_pdfs", {{"paths", paths}, {"outputDir", out}, {"filename", c.filename}});
    ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
    EXPECT_EQ(*call.answer, (folder / "out" / c.written).string());
  }
  // The first merge joined two copies of the three-page scan, so it must hold six pages.
  EXPECT_EQ(fixtures::read(folder / "out" / "merged.pdf")->getAllPages().size(), 6u);
}

TEST_F(ToolCommands, FileNamesThatLeaveTheOutputFolderAreRefused) {
  // A 2×2 image in rgb8 needs 2 × 2 × 3 = 12 bytes. Zeroed pixels are enough to give a valid PNG
  // input.
  const image_codec::Image pixels{2, 2, image_codec::PixelFormat::rgb8, std::vector<uint8_t>(12)};
  const auto png = image_codec::encode_png(pixels).value();
  const fs::path image = fixtures::spit(folder / "dot.png", std::string(png.begin(), png.end()));
  const std::vector<std::string> names = {
      "../escape.pdf",
      "../../x.pdf",
      "sub/dir/x.pdf",
      (folder / "abs.pdf").string(),
      "..",
      ".",
      "a\\b.pdf",
      std::string("a\0b.pdf", 7),
  };
  for (const auto& name : names) {
    const std::vector<std::pair<std::string, json>> calls = {
        {"merge_pdfs", {{"paths", {scan.string()}}, {"outputDir", out}, {"filename", name}}},
        {"convert_images_to_pdf",
         {{"paths", {image.string()}}, {"outputDir", out}, {"filename", name}}},
    };
    for (const auto& [command, args] : calls) {
      auto call = invoke_json(command, args);
      EXPECT_EQ(fixtures::error_of(call.answer),
                "Invalid file name: use a plain name without folders")
          << command << " " << name;
    }
  }
  // Only the two inputs remain in the temp folder, so the refused names wrote nothing beside them.
  EXPECT_EQ(fixtures::file_names(folder.path()), (std::vector<std::string>{"dot.png", "scan.pdf"}));
}

TEST_F(ToolCommands, MergePasswordsMatchExactKeys) {
  fixtures::WriteOptions locked;
  locked.encryption = fixtures::Encryption::aes_256;
  locked.user_password = "pw";
  const auto secret = fixtures::write(*fixtures::document(1), folder / "secret.pdf", locked);
  const json paths = {scan.string(), secret.string()};
  auto ok =
      invoke_json("merge_pdfs",
                  {{"paths", paths}, {"outputDir", out}, {"passwords", {{secret.string(), "pw"}}}});
  EXPECT_TRUE(ok.answer.has_value()) << fixtures::error_of(ok.answer);
  auto wrong_case =
      invoke_json("merge_pdfs", {{"paths", paths},
                                 {"outputDir", out},
                                 {"passwords", {{(folder / "SECRET.pdf").string(), "pw"}}}});
  EXPECT_EQ(fixtures::error_of(wrong_case.answer), "encrypted_pdf|Password required");
}

TEST_F(ToolCommands, OrganizeRotatesListedPages) {
  // Only pages 3 and 1 are listed, so the result has two pages. The output is checked at the end.
  auto plain =
      invoke_json("organize_pdf", {{"path", scan.string()}, {"outputDir", out}, {"pages", {3, 1}}});
  ASSERT_TRUE(plain.answer.has_value()) << fixtures::error_of(plain.answer);
  auto turned = invoke_json("organize_pdf", {{"path", scan.string()},
                                             {"outputDir", out},
                                             {"pages", {1, 2, 3}},
                                             {"rotations", {{"3", 90}}}});
  ASSERT_TRUE(turned.answer.has_value()) << fixtures::error_of(turned.answer);
  EXPECT_EQ(*turned.answer, (folder / "out" / "scan-organized-2.pdf").string());
  auto pdf = fixtures::read(turned.answer->get<std::string>());
  QPDFObjectHandle third = pdf->getAllPages()[2];
  EXPECT_EQ(third.getKey("/Rotate").getIntValue(), 90);
  EXPECT_EQ(fixtures::read(plain.answer->get<std::string>())->getAllPages().size(), 2u);
}

TEST_F(ToolCommands, AnswersOfTheReadingTools) {
  auto count = invoke_json("pdf_page_count", {{"path", scan.string()}, {"password", ""}});
  EXPECT_EQ(count.answer, Json(3));
  // A limit of 2 caps the previews, while a null limit below returns every page. Each preview
  // carries the page size in points and a null image.
  auto previews = invoke_json("pdf_page_previews", {{"path", scan.string()}, {"limit", 2}});
  ASSERT_TRUE(previews.answer.has_value()) << fixtures::error_of(previews.answer);
  EXPECT_EQ(previews.answer->size(), 2u);
  EXPECT_EQ((*previews.answer)[0].dump(),
            R"({"page":1,"width":612,"height":792,"imageDataUrl":null})");
  auto all = invoke_json("pdf_page_previews", {{"path", scan.string()}, {"limit", nullptr}});
  EXPECT_EQ(all.answer->size(), 3u);
  auto analysis = invoke_json("analyze_pdf", {{"path", scan.string()}});
  ASSERT_TRUE(analysis.answer.has_value());
  EXPECT_EQ(analysis.answer->begin().key(), "pages");
  auto parts = invoke_json(
      "split_pdf", {{"path", scan.string()}, {"outputDir", out}, {"ranges", {{1}, {2, 3}}}});
  ASSERT_TRUE(parts.answer.has_value()) << fixtures::error_of(parts.answer);
  // Split parts are numbered from 1 in the order of the ranges, one output per range.
  EXPECT_EQ(*parts.answer, Json({(folder / "out" / "scan-part-1.pdf").string(),
                                 (folder / "out" / "scan-part-2.pdf").string()}));
}

// A file with a link the reader could not parse: the reading commands answer what was read, the
// commands that write refuse it.
TEST_F(ToolCommands, ReadingCommandsAnswerForADamagedFileThatWritersRefuse) {
  std::vector<std::string> objects = fixtures::one_page_objects();
  // The third object becomes a page that points to object 4. The pushed annotation then becomes
  // object 4, with its Border array never closed.
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>";
  objects.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0 >>");
  const auto damaged =
      fixtures::spit(folder / "damaged.pdf", fixtures::handmade_pdf(objects, "/Root 1 0 R"));
  const Json path = damaged.string();

  EXPECT_EQ(invoke_json("pdf_page_count", {{"path", path}}).answer, Json(1));
  auto previews = invoke_json("pdf_page_previews", {{"path", path}, {"limit", nullptr}});
  ASSERT_TRUE(previews.answer.has_value()) << fixtures::error_of(previews.answer);
  EXPECT_EQ(previews.answer->dump(),
            R"([{"page":1,"width":612,"height":792,"imageDataUrl":null}])");
  auto analysis = invoke_json("analyze_pdf", {{"path", path}});
  ASSERT_TRUE(analysis.answer.has_value()) << fixtures::error_of(analysis.answer);
  EXPECT_EQ((*analysis.answer)["pages"], Json(1));
  // Reading still counts the one page and the one annotation, even though the annotation's
  // dictionary is broken.
  EXPECT_EQ((*analysis.answer)["annotations"], Json(1));

  auto numbered = invoke_json("number_pdf_pages", {{"path", path}, {"outputDir", out}});
  EXPECT_EQ(fixtures::error_of(numbered.answer),
            "invalid_pdf|Page 1 could not be read: object 4 0: unexpected dictionary close token");
  // The refused write leaves no file in the output folder.
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

TEST_F(ToolCommands, FolderThatCannotBeCreatedAnswersTheSystemText) {
  const auto blocker = fixtures::spit(folder / "blocker", "x");
  // The expected text comes from the same folder helper on the same blocked path. The test
  // therefore does not depend on the platform's wording.
  const std::string expected = base::create_folder_all(blocker / "sub").error().text();
  const std::vector<std::pair<std::string, json>> calls = {
      {"number_pdf_pages", {{"path", scan.string()}}},
      {"watermark_pdf", {{"path", scan.string()}, {"text", "DRAFT"}}},
      {"sanitize_pdf", {{"path", scan.string()}}},
      {"organize_pdf", {{"path", scan.string()}, {"pages", {1}}}},
      {"merge_pdfs", {{"paths", {scan.string(), scan.string()}}}},
      {"convert_images_to_pdf", {{"paths", {"missing.png"}}}},
      {"compress_pdf_to_target",
       {{"path", scan.string()}, {"targetMb", 1}, {"preserveEncryption", false}}},
  };
  // The args are copied by value so that "outputDir" can be added to each one. The missing image
  // input still yields the folder error, so the folder is created before any input is read.
  for (auto [name, args] : calls) {
    args["outputDir"] = (blocker / "sub").string();
    auto call = invoke_json(name, args);
    EXPECT_EQ(fixtures::error_of(call.answer), expected) << name;
  }
}

TEST_F(ToolCommands, ReadOnlyOutputFolderLeavesNothing) {
  fs::create_directory(folder / "ro");
  fixtures::ReadOnlyFolder read_only(folder / "ro");
  // Where the read-only setting does not take effect, the test is skipped rather than failed.
  if (!read_only.effective()) GTEST_SKIP() << "cannot make a folder read-only here";
  auto call = invoke_json("sanitize_pdf",
                          {{"path", scan.string()}, {"outputDir", (folder / "ro").string()}});
  EXPECT_FALSE(call.answer.has_value());
  EXPECT_TRUE(fixtures::file_names(folder / "ro").empty());
}

TEST_F(ToolCommands, TargetSizeBoundsAndNames) {
  const auto photo = fixtures::photo_pdf(folder / "photo.pdf", 1, 400);
  const std::string before = fixtures::slurp(photo);
  // Out-of-range targets are refused before the output folder is made, as the check right after
  // the loop shows.
  for (double mb : {0.09999, 10240.0001, 0.0, -2.0}) {
    auto call = invoke_json("compress_pdf_to_target", {{"path", photo.string()},
                                                       {"outputDir", out},
                                                       {"targetMb", mb},
                                                       {"preserveEncryption", false}});
    EXPECT_EQ(fixtures::error_of(call.answer),
              "invalid_target|Target size must be between 0.1 MB and 10 GB");
  }
  EXPECT_FALSE(fs::exists(folder / "out"));
  // Two runs at the 0.1 MB lower bound both succeed, and the second takes the "-2" name.
  for (const char* expected : {"photo-target.pdf", "photo-target-2.pdf"}) {
    auto call = invoke_json("compress_pdf_to_target", {{"path", photo.string()},
                                                       {"outputDir", out},
                                                       {"targetMb", 0.1},
                                                       {"preserveEncryption", false}});
    ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
    EXPECT_EQ(*call.answer, (folder / "out" / expected).string());
  }
  // A whole number is a float too.
  auto whole = invoke_json("compress_pdf_to_target", {{"path", photo.string()},
                                                      {"outputDir", out},
                                                      {"targetMb", 10240},
                                                      {"preserveEncryption", false}});
  EXPECT_TRUE(whole.answer.has_value()) << fixtures::error_of(whole.answer);
  // The input must be byte-for-byte unchanged. No file ending in ".part" may remain in the output
  // folder.
  EXPECT_EQ(fixtures::slurp(photo), before);
  for (const auto& name : fixtures::file_names(folder / "out")) {
    EXPECT_FALSE(name.ends_with(".part")) << name;
  }
}

// Whatever stands at the first name (a dangling link or a pipe too) is left alone, and the
// output goes to the next name.
TEST_F(ToolCommands, AnythingOnThePlainNameMovesTheOutputOn) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> blockers = {
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(folder / "nowhere", p); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  const struct {
    const char* command;
    json args;
    const char* plain;
    const char* next;
  } calls[] = {
      {"number_pdf_pages", {{"path", scan.string()}}, "scan-numbered.pdf", "scan-numbered-2.pdf"},
      {"export_diagnostics", json::object(), "tarnwick-diagnostics.txt",
       "tarnwick-diagnostics-2.txt"},
      {"split_pdf",
       {{"path", scan.string()}, {"ranges", {{1}}}},
       "scan-part-1.pdf",
       "scan-part-1-2.pdf"},
  };
  for (const auto& [kind, make] : blockers) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(kind) + ", " + call.command);
      // A fresh folder per case keeps each blocker and its output apart from the other cases.
      const fixtures::TempFolder into;
      make(into / call.plain);
      json args = call.args;
      args["outputDir"] = into.path().string();
      auto answer = invoke_json(call.command, args);
      ASSERT_TRUE(answer.answer.has_value()) << fixtures::error_of(answer.answer);
      // split_pdf answers with a list of paths, so its first entry is the one compared.
      const Json written = answer.answer->is_array() ? (*answer.answer)[0] : *answer.answer;
      EXPECT_EQ(written, (into / call.next).string());
      const auto names = fixtures::file_names(into.path());
      // The blocker stays at the plain name, and the output sits beside it at the next name.
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                (std::set<std::string>{call.plain, call.next}));
    }
  }
  // The link target was never created, so nothing was written through the dangling link.
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// An output name too long for the folder is refused before the engine reads the input (whose
// content is no PDF, so the order shows), with the error the rename would have given.
TEST_F(ToolCommands, NamesTooLongForTheFolderFailBeforeTheWork) {
  // A 246-byte stem plus ".pdf" is 250 bytes, short enough to create the input. An added suffix
  // such as "-numbered.pdf" makes 259 bytes, over the usual 255-byte limit.
  const std::string stem(246, 'n');
  const auto junk = fixtures::spit(folder / (stem + ".pdf"), "not a pdf").string();
  const auto blank = fixtures::write(*fixtures::document(1), folder / (stem + "b.pdf")).string();
  // A 252-byte name plus ".pdf" is 256 bytes, one over the usual limit. This is the given file
  // name for the two commands that take one.
  const std::string long_name(252, 'm');
  const std::vector<std::pair<std::string, json>> calls = {
      {"number_pdf_pages", {{"path", junk}}},
      {"watermark_pdf", {{"path", junk}, {"text", "DRAFT"}}},
      {"sanitize_pdf", {{"path", junk}}},
      {"organize_pdf", {{"path", junk}, {"pages", {1}}}},
      {"compress_pdf_to_target", {{"path", junk}, {"targetMb", 1}, {"preserveEncryption", false}}},
      {"split_pdf", {{"path", junk}, {"ranges", {{1}}}}},
      {"merge_pdfs", {{"paths", {junk, junk}}, {"filename", long_name + ".pdf"}}},
      {"convert_images_to_pdf", {{"paths", {"missing.png"}}, {"filename", long_name + ".pdf"}}},
      // Its page has no image, which would be the answer if the names were not looked at first.
      {"export_scanned_pdf_pages", {{"path", blank}}},
  };
  for (auto [name, args] : calls) {
    args["outputDir"] = out;
    auto call = invoke_json(name, args);
    // The junk input would give an invalid_pdf error if it were read. Getting the name-too-long
    // text proves the name is checked first.
    EXPECT_EQ(fixtures::error_of(call.answer), base::system_error_text(ENAMETOOLONG)) << name;
  }
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

TEST_F(ToolCommands, BadInputPathsAnswerTheEngineTexts) {
  // A folder whose name ends in ".pdf" must fail like a missing file.
  fs::create_directory(folder / "a folder.pdf");
  const std::vector<std::string> inputs = {
      (folder / "missing.pdf").string(), (folder / "a folder.pdf").string(),
      (folder / ".." / "nowhere" / "日本 語.pdf").string(), ""};
  for (const auto& input : inputs) {
    for (const char* name : {"number_pdf_pages", "sanitize_pdf", "watermark_pdf"}) {
      // The same argument set, including "text", is sent to all three writing commands.
      auto call = invoke_json(name, {{"path", input}, {"outputDir", out}, {"text", "DRAFT"}});
      ASSERT_FALSE(call.answer.has_value()) << name << " " << input;
      // The writing commands must answer with the "IO error: " prefix. The page counter below need
      // only answer some invalid_pdf error.
      EXPECT_TRUE(fixtures::error_of(call.answer).starts_with("invalid_pdf|IO error: "))
          << name << ": " << fixtures::error_of(call.answer);
    }
    auto count = invoke_json("pdf_page_count", {{"path", input}});
    EXPECT_TRUE(fixtures::error_of(count.answer).starts_with("invalid_pdf|"))
        << fixtures::error_of(count.answer);
  }
  // Nothing but the (empty) output folder was made.
  EXPECT_TRUE(fixtures::file_names(folder / "out").empty());
}

}  // namespace
}  // namespace tarnwick
