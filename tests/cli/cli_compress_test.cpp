// The real tarnwick-cli binary: the compress subcommand and the folder watch.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <utility>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/image_pdf_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

extern char** environ;

namespace tarnwick {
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

// A PDF whose save takes long enough to be interrupted: a small picture and 64 MiB of hexadecimal
// ballast that every save writes, reads back and copies as stored.
fs::path slow_pdf(const fs::path& path) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  QPDFObjectHandle page = fixtures::add_image_page(
      *pdf, fixtures::flate_image(*pdf, fixtures::neutral_photo(64, 64)), 72, 72);
  std::string ballast(64 << 20, '0');
  std::mt19937 noise(7);
  for (char& digit : ballast) digit = "0123456789ABCDEF"[noise() % 16];
  QPDFObjectHandle stream = pdf->newStream(ballast);
  stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/ASCIIHexDecode"));
  page.replaceKey("/Ballast", stream);
  return fixtures::write(*pdf, path);
}

bool has_temporary(const fs::path& folder) {
  for (const std::string& name : fixtures::file_names(folder)) {
    if (name.ends_with(".part")) return true;
  }
  return false;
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

  // Sends `signal_number` and waits; the wait status.
  int stop(int signal_number) {
    int status = 0;
    ::kill(pid_, signal_number);
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return status;
  }
  std::string out() const { return fixtures::slurp(out_); }
  std::string err() const { return fixtures::slurp(err_); }

  // Polls until `done` holds; false after `limit`.
  template <class Predicate>
  bool wait_for(Predicate done, std::chrono::milliseconds limit = 20s,
                std::chrono::milliseconds step = 50ms) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(step);
    }
    return true;
  }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
};

// Runs tarnwick-cli in `folder` with the resource limit `resource` set to `value`.
fixtures::ProgramRun run_limited(const std::vector<std::string>& args, const fs::path& folder,
                                 int resource, rlim_t value) {
  fixtures::TempFolder capture;
  const fs::path out = capture / "out", err = capture / "err";
  std::vector<char*> argv{const_cast<char*>(TARNWICK_CLI_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT, 0644);
    const rlimit limit{value, value};
    if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
        ::chdir(folder.c_str()) != 0 || ::setrlimit(resource, &limit) != 0) {
      ::_exit(126);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    ::execv(TARNWICK_CLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), fixtures::slurp(out),
          fixtures::slurp(err)};
}

// Runs tarnwick-cli in `folder` as on a disk with only `room` bytes left for any one file: a
// write past it fails with "File too large" instead of ending the program.
fixtures::ProgramRun run_on_a_full_disk(const std::vector<std::string>& args,
                                        const fs::path& folder, rlim_t room) {
  return run_limited(args, folder, RLIMIT_FSIZE, room);
}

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
      {{"compress", "in.pdf", "d.pdf", "smallest"},
       "in.pdf -> d.pdf (images 1/1, downsampled 1)\n"},
      {{"compress", "in.pdf", "e.pdf", "balanced"},
       "in.pdf -> e.pdf (images 1/1, downsampled 1)\n"},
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

// Mistakes a shell glob makes easy are usage errors that touch no file.
TEST_F(CliCompressTest, UsageErrorsTouchNothing) {
  sample_pdf(folder / "a.pdf");
  sample_pdf(folder / "b.pdf");
  sample_pdf(folder / "c.pdf");
  fixtures::spit(folder / "photo1.jpg", "not really a photograph");
  fixtures::spit(folder / "photo2.jpg", "nor this");
  const auto before = fixtures::file_names(folder.path());
  const std::vector<std::vector<std::string>> cases = {
      {"compress", "a.pdf", "b.pdf", "c.pdf"},
      {"compress", "a.pdf", "out.pdf", "HIGH"},
      {"compress", "a.pdf", "out.pdf", "high", "extra"},
      {"watch", "in", "out", "fast"},
      {"watch", "in", "out", "high", "extra"},
      {"images", "photo1.jpg", "photo2.jpg"},
      {"images", "out", "photo1.jpg"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    auto run = run_program(TARNWICK_CLI_PATH, args, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Tarnwick CLI\n")) << run.err;
  }
  EXPECT_EQ(fixtures::file_names(folder.path()), before);
  EXPECT_EQ(fixtures::slurp(folder / "photo1.jpg"), "not really a photograph");
}

// Whatever names the output, when it is the input file itself nothing is written at all.
TEST_F(CliCompressTest, RefusesAnOutputThatIsTheInput) {
  sample_pdf(folder / "a.pdf");
  const std::string before = fixtures::slurp(folder / "a.pdf");
  fs::create_symlink("a.pdf", folder / "link.pdf");
  fs::create_hard_link(folder / "a.pdf", folder / "hard.pdf");
  const auto names = fixtures::file_names(folder.path());
  for (const char* output : {"a.pdf", "./a.pdf", "link.pdf", "hard.pdf"}) {
    const std::vector<std::vector<std::string>> cases = {
        {"compress", "a.pdf", output},           {"compress", "a.pdf", output, "smallest"},
        {"sanitize", "a.pdf", output},           {"number", "a.pdf", output},
        {"watermark", "a.pdf", output, "DRAFT"}, {"images", output, "x.png", "a.pdf"},
    };
    for (const auto& args : cases) {
      SCOPED_TRACE(args[0] + " " + output);
      auto run = run_program(TARNWICK_CLI_PATH, args, folder.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string("Output is the input file: ") + output + "\n");
    }
  }
  EXPECT_EQ(fixtures::slurp(folder / "a.pdf"), before);
  EXPECT_EQ(fixtures::file_names(folder.path()), names);
}

// A name reaches the terminal as text: its control characters would otherwise move the cursor,
// recolour or retitle the terminal, or start a line that reads like one of the program's own.
TEST_F(CliCompressTest, NamesPrintWithControlCharactersEscaped) {
  const std::string input = "in\x1b[31m.pdf";
  sample_pdf(folder / input);
  const std::string shown = "in\\x1b[31m.pdf -> ";
  const std::string counts = " (images 1/1, downsampled 1)\n";
  const struct {
    std::string output;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"out\nforged: done.pdf", 0, shown + "out\\nforged: done.pdf" + counts, ""},
      {"tab\tcr\r\x01"
       "del\x7f.pdf",
       0, shown + "tab\\tcr\\r\\x01del\\x7f.pdf" + counts, ""},
      // C1 controls are escaped; the characters after them (no-break space, é) are not.
      {"csi\xc2\x9b"
       "2J\xc2\xa0\xc3\xa9.pdf",
       0, shown + "csi\\u009b2J\xc2\xa0\xc3\xa9.pdf" + counts, ""},
      // A backslash is doubled, so that every printed name reads back as one name only.
      {"back\\x1b.pdf", 0, shown + "back\\\\x1b.pdf" + counts, ""},
      // Names inside messages too.
      {input, 1, "", "Output is the input file: in\\x1b[31m.pdf\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    auto run = run_program(TARNWICK_CLI_PATH, {"compress", input, c.output}, folder.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(CliCompressTest, AnExistingOutputIsReplacedOnlyByAFinishedFile) {
  sample_pdf(folder / "in.pdf");
  fixtures::spit(folder / "damaged.pdf", "%PDF-1.7\nnothing of a document follows");
  fixtures::spit(folder / "out.pdf", "previous");
  for (const char* command : {"compress", "sanitize", "number"}) {
    SCOPED_TRACE(command);
    auto failed =
        run_program(TARNWICK_CLI_PATH, {command, "damaged.pdf", "out.pdf"}, folder.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(fixtures::slurp(folder / "out.pdf"), "previous");
    EXPECT_EQ(fixtures::file_names(folder.path()),
              (std::vector<std::string>{"damaged.pdf", "in.pdf", "out.pdf"}));
  }
  auto run = run_program(TARNWICK_CLI_PATH, {"compress", "in.pdf", "out.pdf"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fixtures::qpdf_check(folder / "out.pdf"));
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"damaged.pdf", "in.pdf", "out.pdf"}));
}

// A disk that fills up during the save: the message, and neither a partial output nor a
// temporary; an existing output stays as it was.
TEST_F(CliCompressTest, AFullDiskLeavesNoPartialOutput) {
  sample_pdf(folder / "in.pdf");
  fixtures::spit(folder / "kept.pdf", "previous");
  const struct {
    const char* command;
    const char* err;
  } cases[] = {
      {"compress", "无法写入 PDF：File too large (os error 27)\n"},
      {"sanitize", "File too large (os error 27)\n"},
  };
  for (const auto& c : cases) {
    for (const char* output : {"new.pdf", "kept.pdf"}) {
      SCOPED_TRACE(std::string(c.command) + " " + output);
      auto run = run_on_a_full_disk({c.command, "in.pdf", output}, folder.path(), 4096);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(fixtures::file_names(folder.path()),
                (std::vector<std::string>{"in.pdf", "kept.pdf"}));
    }
  }
  EXPECT_EQ(fixtures::slurp(folder / "kept.pdf"), "previous");
}

// Ctrl+C or a kill while the output is being written leaves neither the output nor a
// temporary, and the program still ends by that signal.
TEST_F(CliCompressTest, AFileLargerThanMemoryIsAnErrorMessageNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit leaves";
#endif
  // 8 GiB of nothing (a sparse file), read by a program that may map 2 GiB.
  std::ofstream(folder / "huge.pdf").close();
  fs::resize_file(folder / "huge.pdf", uint64_t{8} << 30);
  const std::vector<std::string> commands[] = {{"analyze", "huge.pdf"},
                                               {"compress", "huge.pdf", "out.pdf"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const auto run = run_limited(args, folder.path(), RLIMIT_AS, rlim_t{2} << 30);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "memory allocation failed\n");
    EXPECT_FALSE(fs::exists(folder / "out.pdf"));
  }
}

// Also when the terminal closes under it (SIGHUP), during a compress or a watch, or the quit
// key is pressed (SIGQUIT).
TEST_F(CliCompressTest, StoppedMidSaveLeavesNothing) {
  fs::create_directory(folder / "in");
  const fs::path input = slow_pdf(folder / "in" / "big.pdf");
  // SIGQUIT would leave a core file beside the test.
  struct rlimit core {};
  ::getrlimit(RLIMIT_CORE, &core);
  const struct rlimit no_core { 0, core.rlim_max };
  ::setrlimit(RLIMIT_CORE, &no_core);
  const struct {
    const char* command;
    int signal_number;
  } cases[] = {{"compress", SIGINT}, {"compress", SIGTERM}, {"sanitize", SIGTERM},
               {"compress", SIGHUP}, {"compress", SIGQUIT}, {"watch", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.signal_number));
    fixtures::TempFolder out;
    const bool watch = std::string_view(c.command) == "watch";
    BackgroundProgram program({c.command, watch ? input.parent_path().string() : input.string(),
                               watch ? out.path().string() : (out / "out.pdf").string()},
                              folder.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for([&] { return has_temporary(out.path()); }, 60s, 1ms))
        << program.err();
    const int status = program.stop(c.signal_number);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(fixtures::file_names(out.path()), std::vector<std::string>{});
  }
  ::setrlimit(RLIMIT_CORE, &core);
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
  // Files compressed once are not compressed again. A failure is tried again, and its line
  // written again, on every pass: c.pdf needed two more passes, which saw the unchanged damaged
  // file and the folder again.
  const std::string damaged_line =
      (in / "damaged.pdf").string() + ": invalid_pdf|couldn't parse input: invalid file header\n";
  EXPECT_GE(occurrences(watch.err(), damaged_line), 2u) << watch.err();
  EXPECT_GE(occurrences(watch.err(), (in / "folder.pdf").string() + ": "), 2u) << watch.err();
  EXPECT_EQ(occurrences(watch.out(), line_b), 1u);
  EXPECT_TRUE(fixtures::qpdf_check(out / "c.pdf"));
  const size_t reported = occurrences(watch.err(), damaged_line);
  ASSERT_TRUE(
      watch.wait_for([&] { return occurrences(watch.err(), damaged_line) > reported; }, 10s))
      << watch.err();
  EXPECT_FALSE(fs::exists(out / "damaged.pdf"));
}

// A file that is still being copied in is left alone until it has stood still for a pass.
TEST_F(CliWatchTest, WaitsUntilAFileStandsStill) {
  fs::create_directories(in);
  const std::string whole = fixtures::slurp(sample_pdf(folder / "whole.pdf"));
  BackgroundProgram watch({"watch", in.string(), out.string()}, folder.path());
  ASSERT_TRUE(watch.started());
  // A piece every half second for eight seconds: longer than two passes.
  constexpr size_t kPieces = 16;
  const size_t piece = whole.size() / kPieces + 1;
  for (size_t at = 0; at < whole.size(); at += piece) {
    std::ofstream(in / "slow.pdf", std::ios::binary | std::ios::app) << whole.substr(at, piece);
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(watch.wait_for([&] { return fs::exists(out / "slow.pdf"); }, 15s))
      << watch.out() << watch.err();
  EXPECT_EQ(watch.err(), "");
  EXPECT_TRUE(fixtures::qpdf_check(out / "slow.pdf"));
  EXPECT_EQ(occurrences(watch.out(), (in / "slow.pdf").string() + " -> "), 1u);
}

TEST_F(CliWatchTest, NamesPrintWithControlCharactersEscaped) {
  const fs::path odd = folder / "in\x1b[2J";
  fs::create_directories(odd);
  sample_pdf(odd / "ok\x07.pdf");
  fixtures::spit(odd / "bad\nname.pdf", "not a pdf");
  BackgroundProgram watch({"watch", odd.string(), out.string(), "high"}, folder.path());
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(watch.wait_for([&] {
    return watch.out().find(" -> ") != std::string::npos && !watch.err().empty();
  })) << watch.out()
      << watch.err();
  const std::string shown = folder.path().string() + "/in\\x1b[2J";
  EXPECT_EQ(watch.out(), "Watching " + shown + " (Ctrl+C to stop)\n" + shown + "/ok\\x07.pdf -> " +
                             out.string() + "/ok\\x07.pdf (images 1/1, downsampled 0)\n");
  // The failing file's line comes again on later passes, escaped alike each time.
  const std::string failed_line =
      shown + "/bad\\nname.pdf: invalid_pdf|couldn't parse input: invalid file header\n";
  const std::string err = watch.err();
  EXPECT_EQ(occurrences(err, failed_line) * failed_line.size(), err.size()) << err;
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
}  // namespace tarnwick
