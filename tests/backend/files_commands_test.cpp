// The file-system commands: folder scan order and its failures, sizes, launch files, opening
// results (with a recording stand-in for the desktop's opener) and the diagnostics file; and
// tarnwick-invoke, which makes such calls from a terminal, also when a signal stops it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "backend_fixtures.h"
#include "base/system_error.h"
#include "base/text.h"
#include "detail/folder_scan.h"
#include "detail/platform.h"
#include "detail/tool_commands.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

// Declared here so posix_spawn can hand the test's own environment to the spawned tarnwick-invoke.
extern char** environ;

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
namespace platform = backend::detail::platform;
using backend::Json;
using fixtures::invoke_json;
using nlohmann::json;

// Collects each record's "relativePath" in answer order, so a scan's order can be compared as a
// plain list of strings.
std::vector<std::string> relative_paths(const Json& list) {
  std::vector<std::string> paths;
  for (const auto& pdf : list) paths.push_back(pdf["relativePath"]);
  return paths;
}

// Each test gets a fresh temporary folder whose "scan root" has a space in its name. The root
// holds PDFs with an upper-case extension, a hidden one, a name that is only ".pdf", a ".part"
// temporary, a near-miss extension, a name without one, a text file, and a folder named like a
// PDF.
class FolderScan : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path root = folder / "scan root";

  void SetUp() override {
    fs::create_directories(root / "sub");
    for (const char* name : {"a.PDF", "b.pdf", ".hidden.pdf", ".pdf", "c.txt", "x.pdf.part",
                             "x.pdfa", "noext", "sub/d.pdf"}) {
      // Each file's content ends with its own name, so the files differ in size and the size field
      // can be told apart per record.
      fixtures::spit(root / name, "%PDF-1.4 " + std::string(name));
    }
    fs::create_directory(root / "folder.pdf");
  }

  // Runs scan_pdf_folder and answers the list. A failed scan is recorded as a failed expectation
  // and answers null JSON, so the comparisons that follow fail instead of the test stopping.
  Json scan(const fs::path& path, bool recursive) {
    auto call = invoke_json("scan_pdf_folder", {{"path", path.string()}, {"recursive", recursive}});
    EXPECT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
    return call.answer.value_or(Json());
  }
};

// Of the root's entries, only ".hidden.pdf", "a.PDF", "b.pdf" and "sub/d.pdf" are kept. ".pdf",
// "x.pdf.part", "x.pdfa", "noext", "c.txt" and the folder "folder.pdf" are left out, and the flat
// scan drops the sub-folder's file.
TEST_F(FolderScan, ListsPdfsInRelativePathOrder) {
  EXPECT_EQ(relative_paths(scan(root, true)),
            (std::vector<std::string>{".hidden.pdf", "a.PDF", "b.pdf", "sub/d.pdf"}));
  EXPECT_EQ(relative_paths(scan(root, false)),
            (std::vector<std::string>{".hidden.pdf", "a.PDF", "b.pdf"}));
  // Index 1 is the "a.PDF" record. Comparing the dumped text checks that the record holds exactly
  // these three fields with these values and types.
  const Json first = scan(root, false)[1];
  EXPECT_EQ(first.dump(), json({{"path", (root / "a.PDF").string()},
                                {"relativePath", "a.PDF"},
                                {"size", fs::file_size(root / "a.PDF")}})
                              .dump());
}

// "C.pdf" lands between "b/c.pdf" and "z.pdf", so upper and lower case letters sort together.
// "b.pdf" precedes "b/c.pdf" because '.' comes before '/'. "Ä.pdf", whose first byte lies above
// ASCII, comes last, and a sub-folder's files sit among the others rather than after them.
TEST_F(FolderScan, SubFolderRecordsSortAmongTheOthersByText) {
  fixtures::TempFolder other;
  fs::create_directory(other / "b");
  for (const char* name : {"C.pdf", "b/c.pdf", "a.pdf", "b.pdf", "Ä.pdf", "z.pdf"}) {
    fixtures::spit(other / name, "x");
  }
  EXPECT_EQ(relative_paths(scan(other.path(), true)),
            (std::vector<std::string>{"a.pdf", "b.pdf", "b/c.pdf", "C.pdf", "z.pdf", "Ä.pdf"}));
}

// The scan reports the link's own size, which is the length of the target's path text.
// inspect_files follows the link and reports the target's 5000 bytes.
TEST_F(FolderScan, LinksReportTheirOwnSize) {
  const auto big = fixtures::spit(folder / "big.pdf", std::string(5000, 'x'));
  fs::create_symlink(big, root / "link.pdf");
  const Json list = scan(root, false);
  for (const auto& pdf : list) {
    if (pdf["relativePath"] == "link.pdf") {
      EXPECT_EQ(pdf["size"], big.string().size());  // the link's length is its target's text
    }
  }
  auto sizes = invoke_json("inspect_files", {{"paths", {(root / "link.pdf").string()}}});
  EXPECT_EQ((*sizes.answer)[(root / "link.pdf").string()], 5000);
}

// A folder that does not exist answers the ENOENT text. A file given as the folder answers the
// ENOTDIR text. Either way the answer is exactly the system's text for that error number.
TEST_F(FolderScan, FailuresAnswerTheSystemText) {
  struct Case {
    fs::path path;
    int errnum;
  };
  const std::vector<Case> cases = {
      {folder / "missing", ENOENT},
      {root / "b.pdf", ENOTDIR},
  };
  for (const auto& c : cases) {
    auto call = invoke_json("scan_pdf_folder", {{"path", c.path.string()}, {"recursive", true}});
    EXPECT_EQ(fixtures::error_of(call.answer), base::system_error_text(c.errnum)) << c.path;
  }
}

// Links may make a folder tree a graph: each folder is listed once, under the first path that
// reaches it, so the records are as many as the files however the links run.
TEST_F(FolderScan, LinkedFoldersAreListedOnce) {
  // A chain of folders, each with two links to the next: 2^n paths to the last one.
  const fs::path chain = folder / "chain";
  // Folder i holds the links "a" and "b" to folder i+1. With 12 folders, a scan that followed
  // every path would reach the last folder's file through 2^11 = 2048 paths.
  constexpr int kFolders = 12;
  for (int i = 0; i < kFolders; ++i) {
    fs::create_directories(chain / std::to_string(i));
    fixtures::spit(chain / std::to_string(i) / "f.pdf", "x");
  }
  for (int i = 0; i + 1 < kFolders; ++i) {
    for (const char* link : {"a", "b"}) {
      fs::create_symlink("../" + std::to_string(i + 1), chain / std::to_string(i) / link);
    }
  }
  // One record per folder, each reached through one of the two links at every step.
  std::set<size_t> depths;
  // Each path may only be a run of "a/" or "b/" steps followed by "f.pdf". The set of slash counts
  // must then hold every depth from 0 to 11, one per folder.
  for (const auto& path : relative_paths(scan(chain / "0", true))) {
    EXPECT_TRUE(std::regex_match(path, std::regex("([ab]/)*f\\.pdf"))) << path;
    depths.insert(static_cast<size_t>(std::ranges::count(path, '/')));
  }
  EXPECT_EQ(depths.size(), size_t{kFolders});
  EXPECT_EQ(*depths.rbegin(), size_t{kFolders} - 1);

  // Loops back to the scanned folder or above, a link to itself and a dangling link add
  // nothing and stop nothing.
  fs::create_symlink(".", root / "loop");
  fs::create_symlink("..", root / "sub" / "up");
  // "self" names itself, so it can never be resolved. "dangling.pdf" ends in .pdf but has no
  // target. Neither appears in the list or ends the scan.
  fs::create_symlink("self", root / "self");
  fs::create_symlink("nowhere", root / "dangling.pdf");
  EXPECT_EQ(relative_paths(scan(root, true)),
            (std::vector<std::string>{".hidden.pdf", "a.PDF", "b.pdf", "sub/d.pdf"}));
}

// A tree deeper than any archive ends at a fixed depth rather than at the system's limits.
TEST_F(FolderScan, SubFoldersBelowTheDeepestLevelAreNotEntered) {
  fs::path deep = folder / "deep";
  // Builds kDeepestFolder + 3 nested levels, each with its own f.pdf. For example, with
  // kDeepestFolder = 2, five levels are built and only the three files at depths 0 to 2 are
  // listed.
  for (int level = 0; level <= backend::detail::kDeepestFolder + 2; ++level) {
    fs::create_directories(deep);
    fixtures::spit(deep / "f.pdf", "x");
    deep /= "d";
  }
  const auto paths = relative_paths(scan(folder / "deep", true));
  ASSERT_EQ(paths.size(), size_t{backend::detail::kDeepestFolder} + 1);
  std::string deepest;
  // The deepest listed file sits under exactly kDeepestFolder "d/" steps.
  for (int level = 0; level < backend::detail::kDeepestFolder; ++level) deepest += "d/";
  EXPECT_EQ(paths.front(), deepest + "f.pdf");  // "d/" sorts before "f.pdf"
}

// With "sub" unreadable, the recursive scan answers the EACCES text as a whole, while the flat
// scan, which never opens "sub", still lists its three files. The permissions are restored at the
// end so the temporary folder can be removed.
TEST_F(FolderScan, UnlistableSubFolderFailsOnlyTheRecursiveScan) {
  ::chmod((root / "sub").c_str(), 0);
  // Root ignores permission bits, so the case cannot be produced there. The bits are put back
  // before skipping.
  if (::geteuid() == 0) {
    ::chmod((root / "sub").c_str(), 0755);
    GTEST_SKIP() << "running as root: permission bits do not stop root from listing";
  }
  auto call = invoke_json("scan_pdf_folder", {{"path", root.string()}, {"recursive", true}});
  EXPECT_EQ(fixtures::error_of(call.answer), base::system_error_text(EACCES));
  EXPECT_EQ(scan(root, false).size(), 3u);
  ::chmod((root / "sub").c_str(), 0755);
}

// Names that are not text are listed with U+FFFD in place of each invalid byte, files and the
// folders on their way alike, so that they show up; the page cannot name such a file back,
// and working on it fails with a message instead of the file vanishing without one.
TEST_F(FolderScan, NamesThatAreNotTextAreListedWithReplacementCharacters) {
  // A lone \xe9 byte and \xc3 followed by '(' are not valid UTF-8. Each invalid byte becomes
  // U+FFFD, whose UTF-8 form is the three bytes in `fffd`.
  fixtures::spit(root / "r\xe9sum\xe9.pdf", "x");
  fs::create_directory(root / "caf\xe9");
  fixtures::spit(root / "caf\xe9" / "inside.pdf", "x");
  fixtures::spit(root / "caf\xe9" / "notes\xff.txt", "x");
  fixtures::spit(root / "sub" / "\xc3(.pdf", "x");
  const std::string fffd = "\xef\xbf\xbd";
  // "notes\xff.txt" is not a PDF and is not listed. "sub/\xef\xbf\xbd(.pdf" follows "sub/d.pdf"
  // because the byte 0xEF sorts after 'd'.
  EXPECT_EQ(relative_paths(scan(root, true)),
            (std::vector<std::string>{".hidden.pdf", "a.PDF", "b.pdf", "caf" + fffd + "/inside.pdf",
                                      "r" + fffd + "sum" + fffd + ".pdf", "sub/d.pdf",
                                      "sub/" + fffd + "(.pdf"}));
  const Json flat = scan(root, false);
  EXPECT_EQ(relative_paths(flat), (std::vector<std::string>{".hidden.pdf", "a.PDF", "b.pdf",
                                                            "r" + fffd + "sum" + fffd + ".pdf"}));
  // With "b.pdf" at index 2, index 3 is the "résumé" record. Its path is the root's text joined to
  // the replaced name, not the bytes on disk.
  const Json& odd = flat[3];
  EXPECT_EQ(odd["path"], base::path_text(root) + "/r" + fffd + "sum" + fffd + ".pdf");
  EXPECT_EQ(odd["size"], 1);
  // That replaced path names no file on disk, so working on it answers a non-empty error instead
  // of a value.
  auto worked_on = invoke_json("pdf_page_count", {{"path", odd["path"]}});
  EXPECT_FALSE(fixtures::error_of(worked_on.answer).empty());
  EXPECT_FALSE(worked_on.answer.has_value());
}

// Four paths give three keys, because the repeated path collapses to one key. A missing file and
// the empty path both answer 0 rather than an error.
TEST(InspectFiles, SizesFollowLinksAndMissingIsZero) {
  fixtures::TempFolder folder;
  const auto file = fixtures::spit(folder / "f.pdf", "12345");
  auto call = invoke_json(
      "inspect_files", {{"paths", {file.string(), (folder / "gone").string(), file.string(), ""}}});
  ASSERT_TRUE(call.answer.has_value());
  EXPECT_EQ(call.answer->size(), 3u);
  EXPECT_EQ((*call.answer)[file.string()], 5);
  EXPECT_EQ((*call.answer)[(folder / "gone").string()], 0);
  EXPECT_EQ((*call.answer)[""], 0);
}

// The first argument is the program's own path and is skipped, even though it names an existing
// PDF. Repeats are kept in order, and the extension check ignores case. The missing file, the
// folder, the text file and the name that is not valid text are all dropped.
TEST(StartupFiles, ExistingPdfFilesInArgumentOrder) {
  fixtures::TempFolder folder;
  fixtures::spit(folder / "a.PDF", "x");
  fixtures::spit(folder / "b.pdf", "x");
  fixtures::spit(folder / "Ä.PDF", "x");
  fixtures::spit(folder / "c.txt", "x");
  fs::create_directory(folder / "dir.pdf");
  fixtures::spit(folder / "bad\xff.pdf", "x");
  backend::App app;
  app.arguments = {(folder / "b.pdf").string(),  // the program's own path, whatever it is
                   (folder / "a.PDF").string(),      (folder / "missing.pdf").string(),
                   (folder / "dir.pdf").string(),    (folder / "c.txt").string(),
                   (folder / "Ä.PDF").string(),      (folder / "a.PDF").string(),
                   (folder / "bad\xff.pdf").string()};
  auto call = invoke_json("startup_files", json::object(), nullptr, &app);
  EXPECT_EQ(*call.answer, Json({(folder / "a.PDF").string(), (folder / "Ä.PDF").string(),
                                (folder / "a.PDF").string()}));
  // A relative argument is answered in its relative form.
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  app.arguments = {"tarnwick", "b.pdf"};
  // Null arguments are accepted here, since startup_files reads no keys.
  EXPECT_EQ(*invoke_json("startup_files", nullptr, nullptr, &app).answer, Json({"b.pdf"}));
  ASSERT_EQ(::chdir("/"), 0);
}

// Tests replace the desktop's open and reveal programs with recording scripts. TearDown puts the
// default programs back so that no replacement outlives its test.
class OpenResult : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path record = folder / "record.txt";

  void TearDown() override { platform::use_openers(platform::default_openers()); }
};

// The opener receives the canonical path, with "out dir/.." resolved away.
TEST_F(OpenResult, OpensCanonicalPathsAndRevealsFiles) {
  const auto opener = fixtures::recording_script(folder / "opener", record);
  const auto shower = fixtures::recording_script(folder / "shower", record);
  platform::use_openers({opener, shower});
  fs::create_directory(folder / "out dir");
  const auto file = fixtures::spit(folder / "out dir" / "r é.pdf", "x");

  auto opened = invoke_json(
      "open_result",
      {{"path", (folder / "out dir" / ".." / "out dir" / "r é.pdf").string()}, {"reveal", false}});
  EXPECT_EQ(opened.answer, Json(nullptr));
  auto lines = fixtures::recorded_lines(record, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{fs::canonical(file).string(), "--"}));

  fs::remove(record);
  EXPECT_EQ(invoke_json("open_result", {{"path", file.string()}, {"reveal", true}}).answer,
            Json(nullptr));
  lines = fixtures::recorded_lines(record, 1);
  const std::string uri_path = fs::canonical(folder.path()).string() + "/out%20dir/r%20%C3%A9.pdf";
  EXPECT_EQ(lines,
            (std::vector<std::string>{"call", "--session", "--dest", "org.freedesktop.FileManager1",
                                      "--object-path", "/org/freedesktop/FileManager1", "--method",
                                      "org.freedesktop.FileManager1.ShowItems",
                                      "['file://" + uri_path + "']", "", "--"}));

  // Revealing a folder opens it as it is.
  fs::remove(record);
  EXPECT_EQ(invoke_json("open_result", {{"path", (folder / "out dir").string()}, {"reveal", true}})
                .answer,
            Json(nullptr));
  lines = fixtures::recorded_lines(record, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{fs::canonical(folder / "out dir").string(), "--"}));
}

// Whether the reveal program fails or cannot be found at all, the reveal opens the file's
// containing folder with the opener and still answers null.
TEST_F(OpenResult, RevealFallsBackToTheFolderWithoutAFileManager) {
  const auto opener = fixtures::recording_script(folder / "opener", record);
  const auto failing_shower = fixtures::recording_script(folder / "shower", folder / "dbus.txt", 1);
  const auto file = fixtures::spit(folder / "r.pdf", "x");
  for (const fs::path& shower : {fs::path(failing_shower), folder / "no-such-tool"}) {
    fs::remove(record);
    platform::use_openers({opener, shower});
    EXPECT_EQ(invoke_json("open_result", {{"path", file.string()}, {"reveal", true}}).answer,
              Json(nullptr));
    EXPECT_EQ(fixtures::recorded_lines(record, 1),
              (std::vector<std::string>{fs::canonical(folder.path()).string(), "--"}));
  }
}

// Neither program exists. A missing result path answers its own text before any program is tried.
// An existing folder answers "Could not open item: " followed by the ENOENT text, from the opener
// that failed to start.
TEST_F(OpenResult, MissingPathsAndOpenersThatCannotStart) {
  platform::use_openers({folder / "no-opener", folder / "no-tool"});
  auto gone =
      invoke_json("open_result", {{"path", (folder / "gone.pdf").string()}, {"reveal", false}});
  EXPECT_EQ(fixtures::error_of(gone.answer), "Result path no longer exists");
  auto failed = invoke_json("open_result", {{"path", folder.path().string()}, {"reveal", false}});
  EXPECT_EQ(fixtures::error_of(failed.answer),
            "Could not open item: " + base::system_error_text(ENOENT));
}

// The second export finds "tarnwick-diagnostics.txt" taken and writes "-2". A missing output
// folder answers ENOENT and is not created. A file given as the folder answers ENOTDIR.
TEST(Diagnostics, FiveLinesUnderFreeNames) {
  fixtures::TempFolder folder;
  const std::string expected =
      "Tarnwick diagnostics\nversion=1.0.0-rc.15\nos=linux\narch=x86_64\n"
      "privacy=No PDF content or file paths included\n";
  for (const char* name : {"tarnwick-diagnostics.txt", "tarnwick-diagnostics-2.txt"}) {
    auto call = invoke_json("export_diagnostics", {{"outputDir", folder.path().string()}});
    EXPECT_EQ(call.answer, Json((folder / name).string()));
    EXPECT_EQ(fixtures::slurp(folder / name), expected);
  }
  auto missing = invoke_json("export_diagnostics", {{"outputDir", (folder / "nope").string()}});
  EXPECT_EQ(fixtures::error_of(missing.answer), base::system_error_text(ENOENT));
  EXPECT_FALSE(fs::exists(folder / "nope"));
  auto file = invoke_json("export_diagnostics",
                          {{"outputDir", (folder / "tarnwick-diagnostics.txt").string()}});
  EXPECT_EQ(fixtures::error_of(file.answer), base::system_error_text(ENOTDIR));
}

// An empty output folder would be the program's current folder: the diagnostics export refuses
// it with the same text as the commands that create their folder, and writes nothing there.
TEST(Diagnostics, AnEmptyOutputFolderIsRefusedLikeEverywhereElse) {
  fixtures::TempFolder folder;
  const std::string input = fixtures::write(*fixtures::document(1), folder / "in.pdf").string();
  const std::pair<const char*, json> calls[] = {
      {"export_diagnostics", {{"outputDir", ""}}},
      {"number_pdf_pages", {{"path", input}, {"outputDir", ""}}},
      {"sanitize_pdf", {{"path", input}, {"outputDir", ""}}},
  };
  for (const auto& [command, args] : calls) {
    // The real tarnwick-invoke runs with the temporary folder as its working folder, so anything
    // written to an empty output folder would land next to in.pdf. Each call must exit 1 with the
    // EINVAL text as its only line.
    auto run = fixtures::run_program(TARNWICK_INVOKE_PATH, {command, args.dump()}, folder.path());
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.out, json({{"error", base::system_error_text(EINVAL)}}).dump() + "\n") << command;
  }
  EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{"in.pdf"});
}

// A link planted under the free name is passed over, never written through.
TEST(Diagnostics, NeverWritesThroughALink) {
  fixtures::TempFolder folder;
  fs::create_directory(folder / "out");
  // The link points at a file that does not exist. Writing through it would create planted.txt.
  // The export takes "-2" instead and leaves the link in place.
  fs::create_symlink(folder / "planted.txt", folder / "out" / "tarnwick-diagnostics.txt");
  auto call = invoke_json("export_diagnostics", {{"outputDir", (folder / "out").string()}});
  EXPECT_EQ(call.answer, Json((folder / "out" / "tarnwick-diagnostics-2.txt").string()));
  EXPECT_FALSE(fs::exists(folder / "planted.txt"));
  EXPECT_EQ(fixtures::file_names(folder / "out"),
            (std::vector<std::string>{"tarnwick-diagnostics-2.txt", "tarnwick-diagnostics.txt"}));
}

// tarnwick-invoke prints one JSON line per event and then the answer under "ok". For one photo
// page at quality "high", that is two progress events, the first without a result, and then the
// answer.
TEST(TarnwickInvoke, PrintsEventsThenTheAnswer) {
  fixtures::TempFolder folder;
  const auto input = fixtures::photo_pdf(folder / "a.pdf", 1);
  const json args = {{"paths", {input.string()}},
                     {"outputDir", (folder / "out").string()},
                     {"quality", "high"},
                     {"preserveEncryption", false},
                     {"preserveStructure", false}};
  auto run = fixtures::run_program(TARNWICK_INVOKE_PATH, {"compress_pdfs", args.dump()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<json> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["event"], "compression-progress");
  EXPECT_TRUE(lines[0]["payload"]["result"].is_null());
  EXPECT_EQ(lines[1]["payload"]["result"]["success"], true);
  EXPECT_EQ(lines[2]["ok"][0]["targetDpi"], 220);

  // An unknown name or a bad argument prints an "error" line and exits 1.
  auto unknown = fixtures::run_program(TARNWICK_INVOKE_PATH, {"Split_pdf", "{}"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "{\"error\":\"Command Split_pdf not found\"}\n");
  auto bad = fixtures::run_program(TARNWICK_INVOKE_PATH, {"split_pdf", "{\"path\":1}"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(json::parse(bad.out)["error"],
            "invalid args `path` for command `split_pdf`: expected a string, found the number 1");
  // Words after the JSON act as launch files. The existing PDF is kept and "x.txt" is dropped.
  // With no words at all, the program exits 2.
  auto launch =
      fixtures::run_program(TARNWICK_INVOKE_PATH, {"startup_files", "{}", input.string(), "x.txt"});
  EXPECT_EQ(json::parse(launch.out)["ok"], json({input.string()}));
  EXPECT_EQ(fixtures::run_program(TARNWICK_INVOKE_PATH, {}).status, 2);
}

// Starts tarnwick-invoke with `args`, sends it `signal_number` as soon as a temporary shows up
// in `watched`, and answers its wait status (-1 when no temporary showed up within a minute).
int stop_invoke_while_it_writes(const std::vector<std::string>& args, const fs::path& watched,
                                int signal_number) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to /dev/null, so its printed lines do not mix into the test's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // posix_spawn takes non-const char pointers. The list starts with the program's path and must
  // end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(TARNWICK_INVOKE_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, TARNWICK_INVOKE_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn answers -1, the same as no temporary being seen.
  if (spawned != 0) return -1;
  // The error_code constructor keeps the scan from throwing when `watched` cannot be opened; any
  // name ending in ".part" counts as writing.
  const auto writing = [&] {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(watched, error)) {
      if (entry.path().native().ends_with(".part")) return true;
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Polls once a millisecond for up to a minute.
  while (!writing() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // When no temporary showed up, SIGKILL ends the child instead, so it never outlives the test.
  // waitpid reaps it either way.
  const bool seen = writing();
  ::kill(pid, seen ? signal_number : SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return seen ? status : -1;
}

// The desktop program's commands stopped while they write (a split of many parts, a batch on
// several workers) leave none of their temporaries, and the process ends by the signal.
TEST(TarnwickInvoke, StoppedWhileWritingLeavesNoTemporaries) {
  fixtures::TempFolder folder;
  // Splitting 300 heavy pages into 300 one-page parts, or compressing four 100-page files as one
  // batch, keeps the program writing long enough for a ".part" file to be caught.
  const fs::path split_input = fixtures::heavy_pages_pdf(folder / "pages.pdf", 300);
  json ranges = json::array();
  for (int page = 1; page <= 300; ++page) ranges.push_back({page});
  std::vector<std::string> batch_inputs;
  for (int i = 0; i < 4; ++i) {
    batch_inputs.push_back(
        fixtures::heavy_pages_pdf(folder / ("b" + std::to_string(i) + ".pdf"), 100));
  }
  const struct {
    const char* command;
    json args;
    int signal_number;
  } cases[] = {
      {"split_pdf", {{"path", split_input}, {"outputDir", "OUT"}, {"ranges", ranges}}, SIGTERM},
      {"split_pdf", {{"path", split_input}, {"outputDir", "OUT"}, {"ranges", ranges}}, SIGHUP},
      {"compress_pdfs",
       {{"paths", batch_inputs},
        {"outputDir", "OUT"},
        {"quality", "high"},
        {"preserveEncryption", false},
        {"preserveStructure", false}},
       SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.signal_number));
    fixtures::TempFolder out;
    json args = c.args;
    // Each case writes into its own fresh folder, so the watch sees only that case's temporaries.
    args["outputDir"] = out.path().string();
    const int status =
        stop_invoke_while_it_writes({c.command, args.dump()}, out.path(), c.signal_number);
    ASSERT_NE(status, -1) << "no temporary showed up";
    // The program must end by the signal itself, not by an exit status, and by the same signal it
    // was sent.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    // Once the child has ended, no name under the output folder may still end in ".part".
    for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
      EXPECT_FALSE(entry.path().native().ends_with(".part")) << entry.path();
    }
  }
}

}  // namespace
}  // namespace tarnwick
