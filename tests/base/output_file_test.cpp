// The output policy: whole or absent, never through a link, never blocked by a leftover, and
// gone when the process is stopped by a signal.
#include "base/output_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  base::PendingOutput pending(const fs::path& target, const std::string& bytes) {
    auto output = base::PendingOutput::create(target);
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

TEST_F(OutputFileTest, CommitNewRefusesAnythingAlreadyThere) {
  fixtures::spit(folder / "file.pdf", "theirs");
  fs::create_symlink(folder / "file.pdf", folder / "link.pdf");
  fs::create_symlink(folder / "nowhere", folder / "dangling.pdf");
  for (const char* name : {"file.pdf", "link.pdf", "dangling.pdf"}) {
    SCOPED_TRACE(name);
    auto refused = pending(folder / name, "ours").commit_new(folder / name);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Error::system(EEXIST)) << refused.error().text();
  }
  EXPECT_EQ(fixtures::slurp(folder / "file.pdf"), "theirs");
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  ASSERT_TRUE(pending(folder / "new.pdf", "ours").commit_new(folder / "new.pdf"));
  EXPECT_EQ(fixtures::slurp(folder / "new.pdf"), "ours");
  EXPECT_EQ(fixtures::file_names(folder.path()),
            (std::vector<std::string>{"dangling.pdf", "file.pdf", "link.pdf", "new.pdf"}));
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

// The child stands for a program stopped while it writes: the signal must take the temporary
// with it and still end the process the way the signal does.
TEST_F(OutputFileTest, ASignalRemovesLiveTemporaries) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      base::remove_pending_outputs_on_signals();
      auto first = base::PendingOutput::create(folder / "a.pdf");
      auto second = base::PendingOutput::create(folder / "b.pdf");
      const char byte = (first && second) ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(fixtures::file_names(folder.path()).size(), 2u);
    ::kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tarnwick
