// The real tarnwick-cli binary: the compress subcommand and the folder watch.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/image_pdf_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fixtures::run_program;
using namespace std::chrono_literals;

// A neutral 400-pixel photograph drawn 2 inches wide: the balanced (160 dpi) and smallest
// (110 dpi) profiles downsample it, the high profile (220 dpi) does not.
fs::path sample_pdf(const fs::path& path) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  fixtures::add_image_page(*pdf, fixtures::flate_image(*pdf, fixtures::neutral_photo(400, 400)),
                           144, 144);
  return fixtures::write(*pdf, path);
}

std::string image_color_space(const fs::path& path) {
  auto pdf = fixtures::read(path);
  QPDFObjectHandle page = QPDFPageDocumentHelper(*pdf).getAllPages().front().getObjectHandle();
  return page.getKey("/Resources")
      .getKey("/XObject")
      .getKey("/Im0")
      .getDict()
      .getKey("/ColorSpace")
      .unparse();
}

// tarnwick-cli started in the background with its output captured in files; killed when the
// test is done with it.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& args, const fs::path& capture)
      : out_(capture / "stdout"), err_(capture / "stderr") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<char*> argv{const_cast<char*>(TARNWICK_CLI_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TARNWICK_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  std::string out() const { return fixtures::slurp(out_); }
  std::string err() const { return fixtures::slurp(err_); }

  // Polls until `done` holds; false after `limit`.
  template <class Predicate>
  bool wait_for(Predicate done, std::chrono::milliseconds limit = 20s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CliCompressTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
};

TEST_F(CliCompressTest, ProfilesAndTheResultLine) {
  sample_pdf(folder / "in.pdf");
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"compress", "in.pdf", "out/sub/a.pdf"},
       "in.pdf -> out/sub/a.pdf (images 1/1, downsampled 1)\n"},
      {{"compress", "in.pdf", "b.pdf", "high"}, "in.pdf -> b.pdf (images 1/1, downsampled 0)\n"},
      {{"compress", "in.pdf", "c.pdf", "HIGH"}, "in.pdf -> c.pdf (images 1/1, downsampled 1)\n"},
      {{"compress", "in.pdf", "d.pdf", "smallest"},
       "in.pdf -> d.pdf (images 1/1, downsampled 1)\n"},
      {{"compress", "in.pdf", "e.pdf", "balanced"},
       "in.pdf -> e.pdf (images 1/1, downsampled 1)\n"},
      {{"compress", "in.pdf", "f.pdf", "high", "ignored", "too"},
       "in.pdf -> f.pdf (images 1/1, downsampled 0)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto run = run_program(TARNWICK_CLI_PATH, c.args, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.line);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fixtures::qpdf_check(folder / c.args[2]));
  }
  // The high profile keeps colour; the balanced one turns the neutral picture grey.
  EXPECT_EQ(image_color_space(folder / "b.pdf"), "/DeviceRGB");
  EXPECT_EQ(image_color_space(folder / "e.pdf"), "/DeviceGray");
}

TEST_F(CliCompressTest, FailuresPrintTheMessageAfterTheLastBar) {
  fixtures::spit(folder / "file", "");
  sample_pdf(folder / "in.pdf");
  fixtures::write(*fixtures::document(1), folder / "locked.pdf",
                  {.encryption = fixtures::Encryption::aes_128, .user_password = "u"});
  fixtures::write(*fixtures::document(0), folder / "empty.pdf");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"compress", "missing.pdf", "out.pdf"},
       "IO error: No such file or directory (os error 2)\n"},
      {{"compress", "locked.pdf", "out.pdf"}, "This PDF is password protected\n"},
      {{"compress", "empty.pdf", "out.pdf"}, "The PDF has no readable pages\n"},
      {{"compress", "in.pdf", "file/sub/out.pdf"}, "Not a directory (os error 20)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto run = run_program(TARNWICK_CLI_PATH, c.args, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_FALSE(fs::exists(folder / "out.pdf"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"compress", "in.pdf"}, {"watch", "in"}, {"watch"}}) {
    EXPECT_EQ(run_program(TARNWICK_CLI_PATH, args, folder.path()).status, 2);
  }
}

class CliWatchTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fs::path in = folder / "in";
  fs::path out = folder / "out" / "nested";

  // Moves a finished file into the watched folder, so that a pass never sees it half-written.
  void drop(const fs::path& made, const std::string& name) { fs::rename(made, in / name); }
};

TEST_F(CliWatchTest, CompressesNewPdfsOnceAndRetriesFailures) {
  fs::create_directories(in);
  sample_pdf(in / "a.pdf");
  sample_pdf(in / "b.PDF");
  fixtures::spit(in / "notes.txt", "not a pdf");
  fixtures::spit(in / "damaged.pdf", "not a pdf either");
  fs::create_directory(in / "folder.pdf");
  BackgroundProgram watch({"watch", in.string(), out.string(), "high"}, folder.path());
  ASSERT_TRUE(watch.started());

  const std::string line_a = (in / "a.pdf").string() + " -> " + (out / "a.pdf").string() +
                             " (images 1/1, downsampled 0)\n";
  const std::string line_b = (in / "b.PDF").string() + " -> " + (out / "b.PDF").string() +
                             " (images 1/1, downsampled 0)\n";
  ASSERT_TRUE(watch.wait_for([&] {
    const std::string text = watch.out();
    return text.find(line_a) != std::string::npos && text.find(line_b) != std::string::npos;
  })) << watch.out()
      << watch.err();
  EXPECT_TRUE(watch.out().starts_with("Watching " + in.string() + " (Ctrl+C to stop)\n"));
  EXPECT_FALSE(fs::exists(out / "notes.txt"));

  // A new file is picked up by the next pass; a deleted output is made again.
  sample_pdf(folder / "c.tmp");
  drop(folder / "c.tmp", "c.pdf");
  fs::remove(out / "a.pdf");
  ASSERT_TRUE(watch.wait_for(
      [&] { return watch.out().find((out / "c.pdf").string()) != std::string::npos; }, 10s))
      << watch.out();
  ASSERT_TRUE(watch.wait_for([&] { return occurrences(watch.out(), line_a) == 2; }, 10s))
      << watch.out();
  // Files compressed once are not compressed again; failures are reported on every pass.
  const std::string damaged_line =
      (in / "damaged.pdf").string() + ": invalid_pdf|couldn't parse input: invalid file header\n";
  ASSERT_TRUE(watch.wait_for([&] { return occurrences(watch.err(), damaged_line) >= 2; }, 10s))
      << watch.err();
  EXPECT_GE(occurrences(watch.err(), (in / "folder.pdf").string() +
                                         ": invalid_pdf|IO error: Is a directory (os error 21)\n"),
            2u);
  EXPECT_EQ(occurrences(watch.out(), line_b), 1u);
  EXPECT_TRUE(fixtures::qpdf_check(out / "c.pdf"));
}

TEST_F(CliWatchTest, SameFolderForInputAndOutputCompressesNothing) {
  fs::create_directories(in);
  sample_pdf(in / "a.pdf");
  const std::string before = fixtures::slurp(in / "a.pdf");
  BackgroundProgram watch({"watch", in.string(), in.string()}, folder.path());
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(watch.wait_for([&] { return !watch.out().empty(); }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(watch.out(), "Watching " + in.string() + " (Ctrl+C to stop)\n");
  EXPECT_EQ(watch.err(), "");
  EXPECT_EQ(fixtures::slurp(in / "a.pdf"), before);
}

TEST_F(CliWatchTest, FolderFailuresEndTheWatch) {
  fixtures::spit(folder / "file", "");
  auto blocked = run_program(TARNWICK_CLI_PATH, {"watch", "in", "file/out"}, folder.path());
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, "");
  EXPECT_EQ(blocked.err, "Not a directory (os error 20)\n");

  auto missing = run_program(TARNWICK_CLI_PATH, {"watch", "missing", "out"}, folder.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Watching missing (Ctrl+C to stop)\n");
  EXPECT_EQ(missing.err, "No such file or directory (os error 2)\n");
  EXPECT_TRUE(fs::is_directory(folder / "out"));
}

}  // namespace
