// The output policy: whole or absent, never through a link, never blocked by a leftover, and
// gone when the process is stopped by a signal.
#include "base/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "base/files.h"
#include "detail/no_replace_rename.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  base::PendingOutput pending(const fs::path& target, const std::string& bytes) {
    return written(base::PendingOutput::create(target), bytes);
  }

  // For an output that takes a free name, whatever stands at `target`.
  base::PendingOutput pending_new(const fs::path& target, const std::string& bytes) {
    return written(base::PendingOutput::create_for_free_name(target), bytes);
  }

  base::PendingOutput written(Result<base::PendingOutput> output, const std::string& bytes) {
    EXPECT_TRUE(output.has_value()) << output.error().text();
    EXPECT_TRUE(output->write(bytes).has_value());
    return std::move(*output);
  }
};

TEST_F(OutputFileTest, TemporaryIsARecognisableSiblingThatVanishesUncommitted) {
  fs::path temporary;
  {
    auto output = pending(folder / "out.pdf", "half");
    temporary = output.path();
    EXPECT_EQ(temporary.parent_path(), folder.path());
    EXPECT_TRUE(std::regex_match(temporary.filename().string(),
                                 std::regex(R"(out\.pdf\.tarnwick-[A-Za-z0-9]{6}\.part)")))
        << temporary;
    EXPECT_EQ(fixtures::slurp(temporary), "half");
    EXPECT_FALSE(fs::exists(folder / "out.pdf"));
  }
  EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{});

  // A name too long to take the mark is shortened, never refused.
  const std::string long_name(250, 'n');
  auto output = pending(folder / long_name, "x");
  EXPECT_LE(output.path().filename().native().size(), 255u);
  ASSERT_TRUE(output.commit_replacing(folder / long_name).has_value());
  EXPECT_EQ(fixtures::slurp(folder / long_name), "x");
}

TEST_F(OutputFileTest, CommitReplacingTakesTheNameWholeAndNeverFollowsALink) {
  fixtures::spit(folder / "out.pdf", "previous");
  auto output = pending(folder / "out.pdf", "new");
  EXPECT_EQ(fixtures::slurp(folder / "out.pdf"), "previous");
  ASSERT_TRUE(output.commit_replacing(folder / "out.pdf").has_value());
  EXPECT_EQ(fixtures::slurp(folder / "out.pdf"), "new");

  fixtures::spit(folder / "target.txt", "keep me");
  fs::create_symlink(folder / "target.txt", folder / "link.pdf");
  ASSERT_TRUE(pending(folder / "link.pdf", "new").commit_replacing(folder / "link.pdf"));
  EXPECT_FALSE(fs::is_symlink(folder / "link.pdf"));
  EXPECT_EQ(fixtures::slurp(folder / "target.txt"), "keep me");
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"link.pdf", "out.pdf", "target.txt"}));

  // A folder in the way: the error, and no temporary left.
  fs::create_directories(folder / "dir.pdf" / "inside");
  auto blocked = pending(folder / "dir.pdf", "new").commit_replacing(folder / "dir.pdf");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), Error::system(EISDIR)) << blocked.error().text();
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"dir.pdf", "link.pdf", "out.pdf", "target.txt"}));
}

// Stand-ins for file systems that lack the rename that refuses an existing name, and hard
// links too (some network and FUSE mounts).
int no_rename_flag(const char*, const char*) {
  errno = EINVAL;
  return -1;
}
int no_rename_call(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
int no_hard_links(const char*, const char*) {
  errno = EPERM;
  return -1;
}
int links_not_supported(const char*, const char*) {
  errno = EOPNOTSUPP;
  return -1;
}

// Puts stand-in calls in place for one test.
class NoReplaceCallsInPlace {
 public:
  explicit NoReplaceCallsInPlace(base::detail::NoReplaceCalls calls)
      : previous_(base::detail::replace_no_replace_calls(calls)) {}
  ~NoReplaceCallsInPlace() { base::detail::replace_no_replace_calls(previous_); }
  NoReplaceCallsInPlace(const NoReplaceCallsInPlace&) = delete;
  NoReplaceCallsInPlace& operator=(const NoReplaceCallsInPlace&) = delete;

 private:
  base::detail::NoReplaceCalls previous_;
};

// Whatever way the file system offers, a new name is taken only while nothing stands there.
TEST_F(OutputFileTest, CommitNewRefusesAnythingAlreadyThere) {
  const auto system = base::detail::system_no_replace_calls();
  const struct {
    const char* file_system;
    base::detail::NoReplaceCalls calls;
  } ways[] = {
      {"renames without replacing", system},
      {"hard links only", {no_rename_flag, system.hard_link}},
      {"neither (EINVAL, EPERM)", {no_rename_flag, no_hard_links}},
      {"neither (ENOSYS, EOPNOTSUPP)", {no_rename_call, links_not_supported}},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.file_system);
    const fixtures::TempFolder here;
    const NoReplaceCallsInPlace in_place(way.calls);
    fixtures::spit(here / "file.pdf", "theirs");
    fs::create_symlink(here / "file.pdf", here / "link.pdf");
    fs::create_symlink(here / "nowhere", here / "dangling.pdf");
    ASSERT_EQ(::mkfifo((here / "fifo.pdf").c_str(), 0600), 0);
    for (const char* name : {"file.pdf", "link.pdf", "dangling.pdf", "fifo.pdf"}) {
      SCOPED_TRACE(name);
      auto refused = pending_new(here / name, "ours").commit_new(here / name);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error(), Error::system(EEXIST)) << refused.error().text();
    }
    EXPECT_EQ(fixtures::slurp(here / "file.pdf"), "theirs");
    EXPECT_FALSE(fs::exists(here / "nowhere"));
    auto placed = pending_new(here / "new.pdf", "ours").commit_new(here / "new.pdf");
    ASSERT_TRUE(placed.has_value()) << placed.error().text();
    EXPECT_EQ(fixtures::slurp(here / "new.pdf"), "ours");
    const auto first_free =
        pending_new(here / "file.pdf", "next")
            .commit_first_free(base::numbered_names(here.path(), "file.pdf"), "none free");
    EXPECT_EQ(first_free, here / "file-2.pdf");
    EXPECT_EQ(fixtures::file_names(here.path()),
              (std::vector<std::string>{"dangling.pdf", "fifo.pdf", "file-2.pdf", "file.pdf",
                                        "link.pdf", "new.pdf"}));
  }
}

// Anything that stands at a name takes it: a link too, dangling or not, since an output is
// never written through one.
TEST_F(OutputFileTest, FreeNamesPassOverAnythingThatStandsThere) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> blockers = {
      {"file", [](const fs::path& p) { fixtures::spit(p, "x"); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
      {"link to a file", [](const fs::path& p) { fs::create_symlink("/proc/self/exe", p); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& [kind, make] : blockers) {
    SCOPED_TRACE(kind);
    const fixtures::TempFolder here;
    make(here / "x.pdf");
    const auto names = base::numbered_names(here.path(), "x.pdf");
    EXPECT_EQ(base::first_free_name(names), here / "x-2.pdf");
    EXPECT_TRUE(base::check_free_name(names, "none free").has_value());
    auto staged = base::PendingOutput::create_for_free_name(here / "x.pdf");
    ASSERT_TRUE(staged.has_value()) << staged.error().text();
    EXPECT_EQ(staged->commit_first_free(names, "none free"), here / "x-2.pdf");
  }
  // Each search may start further on; the claimed names are passed over too.
  const auto names = base::numbered_names(folder.path(), "y.pdf");
  fixtures::spit(folder / "y-3.pdf", "x");
  const auto claimed = [&](const fs::path& p) { return p == folder / "y-4.pdf"; };
  EXPECT_EQ(base::first_free_index(names, 0, claimed), 0);
  EXPECT_EQ(base::first_free_index(names, 1, claimed), 1);
  EXPECT_EQ(base::first_free_index(names, 2, claimed), 4);
  EXPECT_EQ(base::first_free_index(names, 10000, claimed), std::nullopt);
}

// A name that cannot exist is refused before the work, with the error the rename would give.
TEST_F(OutputFileTest, NamesTooLongForTheFolderAreKnownBeforehand) {
  const std::string longest(255, 'n');
  const struct {
    fs::path target;
    bool fits;
  } cases[] = {
      {folder / longest, true},
      {folder / (longest + "n"), false},
      {folder / "missing folder" / longest, true},
      {folder / "missing folder" / (longest + "n"), false},
      {fs::path(longest), true},
      {folder / fs::path(std::string(4096, 'd')) / "x.pdf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.native().size());
    const auto checked = base::check_name_length(c.target);
    if (c.fits) {
      EXPECT_TRUE(checked.has_value()) << checked.error().text();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), Error::system(ENAMETOOLONG));
    }
  }
  // The numbered name is longer than the plain one: when the plain one is taken, it decides.
  const std::string stem(250, 's');
  fixtures::spit(folder / (stem + ".pdf"), "x");
  const auto names = base::numbered_names(folder.path(), stem + ".pdf");
  EXPECT_EQ(base::check_free_name(names, "none free").error(), Error::system(ENAMETOOLONG));
  const base::NameSeries none = [](int) { return std::nullopt; };
  EXPECT_EQ(base::check_free_name(none, "none free").error().text(), "none free");
}

TEST_F(OutputFileTest, CommitFirstFreeSkipsEveryTakenName) {
  const base::NameSeries names = base::numbered_names(folder.path(), "x.png");
  fixtures::spit(folder / "x.png", "theirs");
  // A link planted under the next name (dangling, so a metadata test calls it free) is passed
  // over, and what it points to is never created.
  fs::create_symlink(folder / "planted", folder / "x-2.png");
  auto placed = pending(folder / "x.png", "ours").commit_first_free(names, "none free");
  ASSERT_TRUE(placed.has_value()) << placed.error().text();
  EXPECT_EQ(*placed, folder / "x-3.png");
  EXPECT_EQ(fixtures::slurp(folder / "x-3.png"), "ours");
  EXPECT_FALSE(fs::exists(folder / "planted"));

  const base::NameSeries one = [&](int index) -> std::optional<fs::path> {
    if (index == 0) return folder / "x.png";
    return std::nullopt;
  };
  auto exhausted = pending(folder / "x.png", "ours").commit_first_free(one, "none free");
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error().text(), "none free");
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"x-2.png", "x-3.png", "x.png"}));
}

// Outputs that take their names together (a split's parts): each the first free name of its
// series, in order, after one flush for all; on a failure none of them keeps a name.
TEST_F(OutputFileTest, CommitTogetherNamesAllOrNone) {
  fixtures::spit(folder / "b.txt", "theirs");
  const auto series = [&](const std::string& name) {
    return base::numbered_names(folder.path(), name);
  };
  std::vector<base::PendingOutput> outputs;
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    outputs.push_back(pending(folder / name, name));
  auto named = base::PendingOutput::commit_together(
      outputs, {series("a.txt"), series("b.txt"), series("c.txt")}, "none free");
  ASSERT_TRUE(named.has_value()) << named.error().text();
  EXPECT_EQ(*named,
            (std::vector<fs::path>{folder / "a.txt", folder / "b-2.txt", folder / "c.txt"}));
  EXPECT_EQ(fixtures::slurp(folder / "b-2.txt"), "b.txt");
  EXPECT_EQ(fixtures::slurp(folder / "b.txt"), "theirs");

  const base::NameSeries only_a = [&](int index) -> std::optional<fs::path> {
    if (index == 0) return folder / "a.txt";
    return std::nullopt;
  };
  outputs.clear();
  for (const char* name : {"d.txt", "e.txt", "a.txt"})
    outputs.push_back(pending(folder / name, "late"));
  auto refused = base::PendingOutput::commit_together(
      outputs, {series("d.txt"), series("e.txt"), only_a}, "none free");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "none free");
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"a.txt", "b-2.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(fixtures::slurp(folder / "a.txt"), "a.txt");
}

TEST_F(OutputFileTest, NumberedNames) {
  const fs::path dir = "/d";
  const struct {
    const char* name;
    int index;
    const char* expected;
  } cases[] = {
      {"scan-numbered.pdf", 0, "/d/scan-numbered.pdf"},
      {"scan-numbered.pdf", 1, "/d/scan-numbered-2.pdf"},
      {"scan-numbered.pdf", 9998, "/d/scan-numbered-9999.pdf"},
      {"scan-numbered.pdf", 9999, "/d/scan-numbered-new.pdf"},
      {"album", 0, "/d/album"},
      {"album", 1, "/d/album-2.pdf"},
      {"sub/x.pdf", 0, "/d/sub/x.pdf"},
      {"sub/x.pdf", 1, "/d/x-2.pdf"},
      {".pdf", 1, "/d/.pdf-2.pdf"},
      {"tarnwick-diagnostics.txt", 1, "/d/tarnwick-diagnostics-2.txt"},
      {"bad\xff.pdf", 1, "/d/output-2.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::numbered_names(dir, c.name)(c.index), fs::path(c.expected)) << c.name;
  }
  EXPECT_EQ(base::numbered_names(dir, "a.pdf")(10000), std::nullopt);
}

TEST_F(OutputFileTest, RefusesAnOutputThatIsTheInput) {
  const fs::path input = fixtures::spit(folder / "a.pdf", "input");
  fs::create_symlink("a.pdf", folder / "link.pdf");
  fs::create_hard_link(input, folder / "hard.pdf");
  fs::create_directory(folder / "sub");
  for (const fs::path& same : {input, folder / "." / "a.pdf", folder / "sub" / ".." / "a.pdf",
                               folder / "link.pdf", folder / "hard.pdf"}) {
    auto refused = base::refuse_input_as_output(input, same);
    ASSERT_FALSE(refused.has_value()) << same;
    EXPECT_EQ(refused.error().text(), "Output is the input file: " + same.string());
  }
  fixtures::spit(folder / "other.pdf", "other");
  for (const fs::path& other : {folder / "other.pdf", folder / "new.pdf", folder / "sub"}) {
    EXPECT_TRUE(base::refuse_input_as_output(input, other).has_value()) << other;
  }
}

// A child that stands for a program stopped while it writes: it runs `prepare`, installs the
// clean-up, keeps two temporaries in `folder`, starts `work` and waits; the parent sends
// `signals` in order, 200 ms apart, once that is done. The child's wait status.
int stop_a_writer(const fs::path& folder, const std::vector<int>& signals,
                  const std::function<void()>& prepare = {},
                  const std::function<void()>& work = {}) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const struct rlimit no_core {};  // SIGQUIT would leave a core file
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (prepare) prepare();
    base::remove_pending_outputs_on_signals();
    auto first = base::PendingOutput::create(folder / "a.pdf");
    auto second = base::PendingOutput::create(folder / "b.pdf");
    if (work) work();
    const char byte = (first && second) ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
  ::close(ready[0]);
  EXPECT_TRUE(started);
  for (size_t i = 0; i < signals.size(); ++i) {
    // Time for the one before to end the child, had it done so.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, signals[i]);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Each signal that stops a program takes its temporaries with it and still ends the process
// the way the signal does: also the terminal closing (SIGHUP) and the quit key (SIGQUIT).
TEST_F(OutputFileTest, ASignalRemovesLiveTemporaries) {
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const int status = stop_a_writer(folder.path(), {signal_number});
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{});
  }
}

// A program started with SIGHUP ignored ("nohup", a background job) keeps ignoring it: the
// terminal closing must not stop a watch that was meant to outlive it. The SIGTERM after it
// ends it, cleaned up.
TEST_F(OutputFileTest, AnIgnoredSignalStaysIgnored) {
  const int status =
      stop_a_writer(folder.path(), {SIGHUP, SIGTERM}, [] { ::signal(SIGHUP, SIG_IGN); });
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{});
}

// The signal reaches whichever thread it likes while others create and drop temporaries as
// fast as they can: no temporary may be created after the clean-up began or escape it while it
// is being listed.
TEST_F(OutputFileTest, ASignalRemovesTemporariesThatOtherThreadsAreCreating) {
  const auto churn = [&] {
    for (int t = 0; t < 4; ++t) {
      std::thread([&, t] {
        for (;;) {
          // Refused once the clean-up began: the process is ending.
          if (!base::PendingOutput::create(folder / ("w" + std::to_string(t) + ".pdf"))) return;
        }
      }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  for (int round = 0; round < 20; ++round) {
    const int status = stop_a_writer(folder.path(), {SIGTERM}, {}, churn);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
    ASSERT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{}) << "round " << round;
  }
}

}  // namespace
}  // namespace tarnwick
