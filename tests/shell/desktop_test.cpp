// The real desktop program under Xvfb: the test variant (build/tests/tarnwick-test-host) is the
// program plus a control channel that evaluates scripts in the page and reads the window. Every
// test starts its own program on one shared Xvfb display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "engine/image_codec.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Declared by hand so that `environment` can walk the parent's own variables, which it copies into
// each program's environment.
extern "C" char** environ;

// Builds the null-terminated pointer array that execve expects. The pointers point into `texts`,
// so `texts` must stay alive and unchanged until the exec.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads one line from `fd` within the deadline; nullopt on time-out or end of file.
std::optional<std::string> read_line(int fd, std::string& buffer, std::chrono::milliseconds wait) {
  // The deadline is fixed once, so partial reads and poll wake-ups do not extend the total wait.
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // A line already in `buffer` from an earlier read is returned before any new read. Bytes after
    // the newline stay in `buffer` for the next call, which is why callers keep one buffer per
    // descriptor.
    if (auto end = buffer.find('\n'); end != std::string::npos) {
      auto line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    // The time left is recomputed on each pass, so each poll waits only for the rest of the
    // deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    // A poll time-out or error loops back, and the loop then ends on the deadline check above
    // rather than here.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    auto got = read(fd, chunk, sizeof chunk);
    // Zero means the writer closed its end, for example because the child exited. Unfinished text
    // without a newline is then dropped.
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

// Polls without blocking every 20 ms. After the deadline it kills the process with SIGKILL and
// reaps it, so no zombie remains, and answers -1.
int wait_for_exit(pid_t pid, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Death by a signal maps to 128 plus its number, as a shell reports it: SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An X server of our own for the whole suite. It never resets: by default an X server resets
// when its last client leaves and drops a client that connects meanwhile ("cannot open
// display"), which a program started right after another one ended would meet now and then.
class Display {
 public:
  // Starts Xvfb and learns its display number through -displayfd, so no fixed number can clash
  // with another server on the machine.
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    // In the child, the pipe's write end stays open across exec, because Xvfb writes the chosen
    // display number to it. Its output goes to /dev/null to keep test output quiet.
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      auto fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1280x800x24",
             "-nolisten", "tcp", nullptr);
      // Reached only if exec failed. Exiting closes the child's write end, so the parent's
      // read_line sees end of file at once instead of waiting the full 20 s.
      _exit(127);
    }
    // The parent must drop its own write end, or read_line could never see end of file when Xvfb
    // fails.
    close(fds[1]);
    std::string buffer;
    auto number = read_line(fds[0], buffer, 20s);
    close(fds[0]);
    if (!number) return false;
    // Xvfb writes the number followed by a newline, for example "1\n", which becomes the display
    // name ":1".
    name_ = ":" + *number;
    return true;
  }
  // Asks Xvfb to end with SIGTERM and gives it 10 s before wait_for_exit kills it. A second call
  // does nothing, because pid_ is reset.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait_for_exit(pid_, 10s);
    pid_ = -1;
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// One run of the test variant of the program.
class Program {
 public:
  // Starts the test host with requests arriving on its standard input and answers leaving on
  // descriptor 3. Its standard output and error are appended to program.log under `home`.
  Program(const std::string& display, const fs::path& home, std::vector<std::string> arguments) {
    int input[2], control[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(pipe(control), 0);
    std::vector<std::string> argv{TARNWICK_TEST_HOST_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The environment is built in the parent before the fork, so the child only copies strings
    // before exec.
    auto env = environment(display, home);
    auto log = (home / "program.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      // The order of these two dup2 calls matters. If input[0] happens to be descriptor 3, it is
      // copied to standard input before descriptor 3 is replaced by the control pipe's write end.
      dup2(input[0], STDIN_FILENO);
      dup2(control[1], 3);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      // Closes the original pipe and log descriptors in the child. Anything at 3 or below is
      // either a standard stream or the control channel just placed on 3, so it is kept.
      for (int fd : {input[0], input[1], control[0], control[1], out}) {
        if (fd > 3) close(fd);
      }
      auto args = c_strings(argv);
      auto vars = c_strings(env);
      execve(args[0], args.data(), vars.data());
      _exit(127);
    }
    // The parent closes the child's ends. Otherwise the control pipe would never reach end of file
    // when the program dies, and read_line would wait out its full deadline.
    close(input[0]);
    close(control[1]);
    to_program_ = input[1];
    from_program_ = control[0];
    log_ = home / "program.log";
  }

  // Closing to_program_ gives the program end of file on its standard input. It is killed only if
  // no exit status was recorded through stop or end_with.
  ~Program() {
    close(to_program_);
    close(from_program_);
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Sends one request and returns the answer: {"value": ...} or {"error": ...}.
  Json request(const Json& message, std::chrono::milliseconds wait = 30s) {
    // One request is one line of JSON; the answer is read back as one line from descriptor 3.
    auto line = message.dump() + "\n";
    // A short or failed write is reported in the same {"error": ...} shape as the host's own
    // errors, so callers need only one check.
    if (write(to_program_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return Json{{"error", "the program is gone"}};
    }
    auto answer = read_line(from_program_, buffer_, wait);
    // On a time-out or end of file, the program log is attached so that a crash shows up in the
    // test failure message.
    if (!answer) return Json{{"error", "no answer; program log:\n" + log_text()}};
    // nlohmann's parse throws on text that is not JSON, which fails the test with an exception.
    return Json::parse(*answer);
  }

  // Runs `body` as an async function in the page, with `call(cmd, args)` at hand: the raw
  // command channel, giving {ok: answer} or {error: text}.
  Json page(const std::string& body) {
    // Prepends the `call` helper to `body`. It wraps the page's message handler, turning a
    // resolved answer text into {ok: parsed} and a rejection into {error: message}.
    auto answer =
        request(Json{{"op", "eval"},
                     {"script",
                      "const call = (cmd, args = {}) => window.webkit.messageHandlers.tarnwick"
                      ".postMessage(JSON.stringify({cmd, args}))"
                      ".then((text) => ({ok: JSON.parse(text)}), (e) => ({error: e.message}));\n" +
                          body}});
    // A host-level error, such as a script exception or a time-out, fails the test here. The value
    // is then null, because `value` falls back to an empty Json.
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    return answer.value("value", Json());
  }

  // The window state as the host reports it. It is null if the answer carried an error instead of
  // a value.
  Json window() { return request(Json{{"op", "window"}})["value"]; }

  // Waits for the window state to satisfy `ready`; returns the last state seen.
  template <class Ready>
  Json wait_for_window(Ready ready, std::chrono::milliseconds wait = 30s) {
    // The state is read at least once even with a zero wait. The loop polls every 100 ms until
    // `ready` holds or the deadline passes.
    auto deadline = std::chrono::steady_clock::now() + wait;
    Json state = window();
    while (!ready(state) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      state = window();
    }
    // A state that never became ready is still returned, so callers can assert on it and print it.
    return state;
  }

  Json wait_for_title(const std::string& title) {
    // A missing title reads as "", so a state without one never matches.
    auto state = wait_for_window([&](const Json& s) { return s.value("title", "") == title; });
    EXPECT_EQ(state.value("title", ""), title) << log_text();
    return state;
  }

  // The close request goes through end_with, so its answer is ignored and only the process's exit
  // status counts.
  int close_window() { return end_with(Json{{"op", "close"}}); }

  // Sends `signal_number` to the program and returns its exit status (128 + the signal when the
  // signal ended it).
  int stop(int signal_number) {
    // The status is recorded so that the destructor does not kill the program a second time.
    kill(pid_, signal_number);
    status_ = wait_for_exit(pid_, 30s);
    return status_;
  }

  // Sends a request that ends the program and returns its exit status.
  int end_with(const Json& message) {
    // The request's answer is discarded: the program may exit before it answers, and read_line
    // then just returns nullopt.
    request(message);
    status_ = wait_for_exit(pid_, 30s);
    return status_;
  }

  // An unreadable or missing log yields an empty string instead of an error.
  std::string log_text() const { return base::read_whole_file(log_).value_or(""); }

 private:
  // Copies the current environment and then overrides the display and data settings, so every
  // program sees the shared Xvfb and keeps its files in the test's own folder.
  static std::vector<std::string> environment(const std::string& display, const fs::path& home) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      auto equals = text.find('=');
      // An entry without '=' is skipped. For duplicate names, the later entry wins in the map.
      if (equals != std::string::npos) vars[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // With WAYLAND_DISPLAY removed and GDK_BACKEND set to x11, GTK uses the Xvfb display named by
    // DISPLAY and not any session display the test runner has.
    vars.erase("WAYLAND_DISPLAY");
    vars["DISPLAY"] = display;
    vars["GDK_BACKEND"] = "x11";
    vars["NO_AT_BRIDGE"] = "1";
    vars["GTK_USE_PORTAL"] = "0";
    // HOME and the XDG folders point into the test's temporary folder. Stored state such as web
    // storage then stays per test, but is shared between two launches within one test.
    vars["HOME"] = home.string();
    vars["XDG_DATA_HOME"] = (home / "data").string();
    vars["XDG_CACHE_HOME"] = (home / "cache").string();
    vars["XDG_CONFIG_HOME"] = (home / "config").string();
    std::vector<std::string> list;
    // The list comes out sorted by name, because std::map orders its keys.
    for (const auto& [key, value] : vars) list.push_back(key + "=" + value);
    return list;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int to_program_ = -1;
  int from_program_ = -1;
  std::string buffer_;
  fs::path log_;
};

// The fixture shares one Xvfb across the suite and gives each test a fresh temporary home folder.
class Desktop : public testing::Test {
 protected:
  // If Xvfb cannot start, display_ stays null, and each test then fails in SetUp instead of
  // crashing on the pointer.
  static void SetUpTestSuite() {
    display_ = new Display;
    if (!display_->start()) {
      delete display_;
      display_ = nullptr;
    }
  }
  // Stops the server once after the last test of the suite.
  static void TearDownTestSuite() {
    if (display_) display_->stop();
    delete display_;
    display_ = nullptr;
  }
  // ASSERT inside SetUp ends the test before its body runs.
  void SetUp() override { ASSERT_NE(display_, nullptr) << "Xvfb did not start"; }

  // Returns a prvalue, so C++17 guaranteed elision builds the Program directly in the caller. The
  // one object that owns the pipes and process is the one the destructor cleans up.
  Program launch(std::vector<std::string> arguments = {}) {
    return Program(display_->name(), home_.path(), std::move(arguments));
  }

  // Constructed per test, so each test's programs get their own home.
  fixtures::TempFolder home_;
  static Display* display_;
};

// Null until SetUpTestSuite runs, and again after TearDownTestSuite.
Display* Desktop::display_ = nullptr;

// The window title expected once the page has rendered in English, the default when no locale is
// stored.
constexpr const char* english_title = "Tarnwick · PDF Processing";

// Opens one X connection to the display and drops it again; true when the server accepted it.
bool x_connection_accepted(const std::string& display) {
  // SOCK_CLOEXEC keeps the probe socket from leaking into programs that other threads fork
  // meanwhile.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Local X servers listen on /tmp/.X11-unix/X<n>. substr(1) drops the colon, so ":1" gives X1.
  const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
  // Copies at most one byte less than the array, so the zeroed address keeps a terminating NUL.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Little-endian, protocol 11.0, no authorisation; the answer's first byte is 1 for success.
  const unsigned char setup[12] = {0x6c, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  unsigned char answer = 0;
  // The checks run in order and stop at the first failure. A refused connect, a short write or a
  // missing reply byte all count as not accepted.
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                        write(fd, setup, sizeof setup) == sizeof setup &&
                        read(fd, &answer, 1) == 1 && answer == 1;
  close(fd);
  return accepted;
}

// Each test's program ends and the next starts at once, while the ended one's web view helpers
// may still be leaving: a client that connects just as the last one leaves must be served.
TEST_F(Desktop, DisplayAcceptsAClientThatConnectsAsTheLastOneLeaves) {
  // Four threads each open and drop 300 connections, 1200 in all, so connections often arrive just
  // as another client leaves. Every refusal is counted atomically across the threads.
  std::atomic<int> refused = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      for (int round = 0; round < 300; ++round) {
        if (!x_connection_accepted(display_->name())) ++refused;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(refused.load(), 0);
}

// Checks the default window geometry, the served page, a screenshot, the minimum size and a clean
// exit in one run of the program.
TEST_F(Desktop, OpensOneCentredWindowShowingThePageAndEndsWithStatus0WhenClosed) {
  auto program = launch();
  auto state = program.wait_for_title(english_title);
  EXPECT_EQ(state["windows"], 1);
  EXPECT_EQ(state["width"], 1000);
  EXPECT_EQ(state["height"], 660);
  // Centred: on the 1280 x 800 screen that Display starts, x is (1280 - 1000) / 2 = 140 and y is
  // (800 - 660) / 2 = 70.
  EXPECT_EQ(state["x"], (state["screenWidth"].get<int>() - 1000) / 2);
  EXPECT_EQ(state["y"], (state["screenHeight"].get<int>() - 660) / 2);
  EXPECT_EQ(state["zoom"], 1.0);

  auto page = program.page(R"(
    const script = document.querySelector('script[type=module]');
    const style = document.querySelector('link[rel=stylesheet]');
    return {
      address: location.href, type: document.contentType, lang: document.documentElement.lang,
      title: document.title, root: document.getElementById('root').firstElementChild.className,
      script: new URL(script.src).pathname, scriptCors: script.crossOrigin,
      style: new URL(style.href).pathname, styled: getComputedStyle(document.body).minWidth,
    };)");
  // The page is served from the program's own scheme and not from a file path, and the module
  // script and style sheet must resolve under /assets.
  EXPECT_EQ(page["address"], "tarnwick://localhost/index.html");
  EXPECT_EQ(page["type"], "text/html");
  EXPECT_EQ(page["lang"], "en");
  EXPECT_EQ(page["title"], english_title);
  EXPECT_EQ(page["root"], "app-shell");
  EXPECT_TRUE(page["script"].get<std::string>().starts_with("/assets/index-")) << page;
  EXPECT_EQ(page["scriptCors"], "anonymous");
  EXPECT_TRUE(page["style"].get<std::string>().starts_with("/assets/index-")) << page;
  EXPECT_EQ(page["styled"], "760px") << "the embedded style sheet applies";

  // For people to look at: build/desktop-window.png, once the page shows the version.
  program.page(R"(
    while (!document.querySelector('.rail-version')?.textContent.includes('1.0.0-rc.15')) {
      await new Promise((r) => setTimeout(r, 20));
    }
    return null;)");
  // The screenshot is taken only after the version text shows, so the image shows the rendered
  // page. The page loop has no limit of its own beyond the request's 30 s wait.
  auto shot = fs::path(TARNWICK_SCREENSHOT_DIR) / "desktop-window.png";
  EXPECT_EQ(program.request(Json{{"op", "snapshot"}, {"path", shot.string()}})["value"],
            shot.string());

  // Asks for a size below the minimum; the window must be held at 820 x 560 instead.
  program.request(Json{{"op", "resize"}, {"width", 600}, {"height", 400}});
  // Waits only until the width moves off 1000, for at most 5 s, so the clamped size is read as
  // soon as any resize lands.
  auto small = program.wait_for_window([](const Json& s) { return s["width"] != 1000; }, 5s);
  EXPECT_EQ(small["width"], 820) << "the minimum inner size";
  EXPECT_EQ(small["height"], 560);

  EXPECT_EQ(program.close_window(), 0);
}

// The value of `key` in a desktop entry's text, or "" when it has none.
std::string entry_value(const std::string& entry, const std::string& key) {
  // Searches for "\n" + key + "=", so a key on the very first line is not found. Desktop entries
  // begin with a group header, so keys sit on later lines.
  auto at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  // Skips the newline, the key and '=': for "Icon" that is 4 + 2 = 6 characters.
  at += key.size() + 2;
  // On the last line, with no newline after it, find returns npos and substr takes the rest of the
  // text.
  return entry.substr(at, entry.find('\n', at) - at);
}

// The mean difference per sample between `small` and `large` reduced by half (2 x 2 boxes), both
// RGBA, compared premultiplied so that the colour of transparent pixels does not count.
double mean_difference_from_half(const image_codec::Image& small, const image_codec::Image& large) {
  // Scales colour by alpha / 255 and keeps alpha itself. A fully transparent pixel then counts as
  // 0 in every channel, whatever colour it stores.
  auto premultiplied = [](const image_codec::Image& image, uint32_t x, uint32_t y, int channel) {
    // Rows are width * 4 bytes with no padding. y is widened to size_t before the multiply, so
    // large images do not overflow 32 bits.
    const uint8_t* pixel = &image.pixels[(size_t{y} * image.width + x) * 4];
    return channel == 3 ? pixel[3] : pixel[channel] * pixel[3] / 255.0;
  };
  double total = 0;
  for (uint32_t y = 0; y < small.height; ++y) {
    for (uint32_t x = 0; x < small.width; ++x) {
      for (int channel = 0; channel < 4; ++channel) {
        double box = 0;
        for (uint32_t dy : {0u, 1u}) {
          // Averages the 2 x 2 box at (2x, 2y) in `large`. `large` must be at least twice `small`
          // in each dimension, for example 512 against 256.
          for (uint32_t dx : {0u, 1u}) box += premultiplied(large, 2 * x + dx, 2 * y + dy, channel);
        }
        total += std::abs(premultiplied(small, x, y, channel) - box / 4);
      }
    }
  }
  // The total is divided by the number of samples, so the result is an average in 0..255 units per
  // channel.
  return total / (static_cast<double>(small.width) * small.height * 4);
}

TEST_F(Desktop, WindowShowsTheApplicationIconUnderTheClassItsDesktopEntryNames) {
  auto program = launch();
  program.wait_for_title(english_title);
  // The host writes the icon images it reads into `folder`, here gtk-icon.png and x11-icon.png,
  // and answers the sizes and the window class.
  auto answer = program.request(Json{{"op", "icon"}, {"folder", home_.path().string()}});
  ASSERT_TRUE(answer.contains("value")) << answer;
  const auto& icon = answer["value"];

  auto entry = base::read_whole_file(TARNWICK_DESKTOP_ENTRY);
  ASSERT_TRUE(entry) << entry.error().text();
  const auto identifier = entry_value(*entry, "StartupWMClass");
  EXPECT_EQ(identifier, "app.tarnwick.Tarnwick");
  EXPECT_EQ(entry_value(*entry, "Icon"), identifier) << "the icon installs under the identifier";
  // The window class pair, instance and class, must both equal StartupWMClass, so the desktop can
  // match the window to its entry and icon.
  EXPECT_EQ(icon["class"], Json::array({identifier, identifier})) << icon;

  auto drawn = image_codec::decode_file(TARNWICK_ICON_PNG);
  ASSERT_TRUE(drawn) << drawn.error().text();
  // GTK holds the drawing itself at 512 x 512 ...
  EXPECT_EQ(icon["gtkSizes"].back(), Json::array({512, 512})) << icon;
  auto held = image_codec::decode_file(home_ / "gtk-icon.png");
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(held->format, image_codec::PixelFormat::rgba8);
  // GTK's 512 x 512 copy must match the source PNG byte for byte.
  EXPECT_TRUE(held->pixels == drawn->pixels) << "the drawing's own pixels";
  // ... and the X window carries it at the sizes one request takes, 256 x 256 the largest.
  EXPECT_EQ(icon["x11Sizes"].back(), Json::array({256, 256})) << icon;
  auto shown = image_codec::decode_file(home_ / "x11-icon.png");
  ASSERT_TRUE(shown) << shown.error().text();
  // The X icon at 256 x 256 is a reduction of the drawing. It may differ from an exact 2 x 2
  // average by less than 1 on the 0..255 scale per sample.
  EXPECT_LT(mean_difference_from_half(*shown, *drawn), 1.0);
  EXPECT_EQ(program.close_window(), 0);
}

TEST_F(Desktop, ApplicationExitEndsTheProcessWithTheStatusAsked) {
  // Each status gets its own program; each Program is destroyed at the end of its loop pass.
  for (int status : {0, 3}) {
    auto program = launch();
    program.wait_for_title(english_title);
    EXPECT_EQ(program.end_with(Json{{"op", "exit"}, {"status", status}}), status);
  }
}

TEST_F(Desktop, AnswersBackendCommandsAndRefusesShellCommandsOutsideItsPermissions) {
  // The files are created before launch, because the program's startup file list is checked
  // against what exists.
  auto pdf = home_ / "report.pdf";
  // An answer outside ASCII reaches the page as the same text.
  auto named = home_ / "年度报告 é.pdf";
  ASSERT_TRUE(base::write_file(pdf, "%PDF-1.4\n"));
  ASSERT_TRUE(base::write_file(named, "%PDF-1.4\n"));
  ASSERT_TRUE(base::write_file(home_ / "notes.txt", "x"));
  // pdf appears twice, a .txt file and a missing .pdf are passed, and a name outside ASCII closes
  // the list. The expected startup_files keeps existing PDFs in order, duplicates included: pdf,
  // pdf, named.
  auto program = launch({pdf.string(), (home_ / "notes.txt").string(),
                         (home_ / "missing.pdf").string(), pdf.string(), named.string()});
  program.wait_for_title(english_title);

  auto answers = program.page(R"(
    const calls = [
      ['startup_files'], ['cancel_compression'], ['Split_pdf'], ['split_pdf', {outputDir: '/x'}],
      ['app:version'], ['window:set_title', {title: 'Renamed'}], ['window:set_title', {}],
      ['app:name'], ['window:close'], ['window:set_size', {width: 10, height: 10}],
      ['window:set_position', {x: 0, y: 0}], ['dialog:save'], ['dialog:message', {message: 'hi'}],
      ['fs:read_file', {path: '/etc/passwd'}],
    ];
    const results = [];
    for (const [cmd, args] of calls) results.push([cmd, await call(cmd, args)]);
    results.push(['malformed', await window.webkit.messageHandlers.tarnwick.postMessage('nope')
      .then((ok) => ({ok}), (e) => ({error: e.message}))]);
    return results;)");

  // Each call is awaited in turn, so the answers come back in this order. Command names are
  // case-sensitive: Split_pdf is unknown while split_pdf only lacks its path.
  std::vector<std::pair<std::string, Json>> expected{
      {"startup_files", Json{{"ok", {pdf.string(), pdf.string(), named.string()}}}},
      {"cancel_compression", Json{{"ok", false}}},
      {"Split_pdf", Json{{"error", "Command Split_pdf not found"}}},
      {"split_pdf", Json{{"error",
                          "invalid args `path` for command `split_pdf`: command "
                          "split_pdf missing required key path"}}},
      {"app:version", Json{{"ok", "1.0.0-rc.15"}}},
      {"window:set_title", Json{{"ok", nullptr}}},
      {"window:set_title", Json{{"error",
                                 "invalid args `title` for command `window:set_title`: "
                                 "command window:set_title missing required key title"}}},
      {"app:name", Json{{"error", "Command app:name is not supported by this shell"}}},
      {"window:close", Json{{"error", "Command window:close not allowed on window main"}}},
      {"window:set_size", Json{{"error", "Command window:set_size not allowed on window main"}}},
      {"window:set_position",
       Json{{"error", "Command window:set_position not allowed on window main"}}},
      {"dialog:save", Json{{"error", "Command dialog:save not allowed on window main"}}},
      {"dialog:message", Json{{"error", "Command dialog:message not allowed on window main"}}},
      {"fs:read_file", Json{{"error", "Command fs:read_file not allowed on window main"}}},
      {"malformed", Json{{"error", "malformed message: not a JSON object"}}},
  };
  // The size is checked first, so the indexed comparisons below cannot run past the end of
  // `answers`.
  ASSERT_EQ(answers.size(), expected.size()) << answers;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(answers[i][0], expected[i].first);
    EXPECT_EQ(answers[i][1], expected[i].second) << expected[i].first;
  }
  // window:set_title was allowed and took effect, while window:close was refused and left the one
  // window open.
  EXPECT_EQ(program.window()["title"], "Renamed");
  EXPECT_EQ(program.window()["windows"], 1) << "window:close was refused";
  EXPECT_EQ(program.close_window(), 0);
}

// The page's calls are fired together with Promise.all while the host holds the first backend
// command. The page must stay live, and answers must still arrive in call order.
TEST_F(Desktop, PageStaysLiveWhileABackendCommandRunsAndAnswersKeepTheOrderOfTheCalls) {
  auto program = launch();
  program.wait_for_title(english_title);
  // The host answers 0 to hold. release later answers 1 once the one held command has run.
  ASSERT_EQ(program.request(Json{{"op", "hold"}})["value"], 0);
  program.page(R"(
    window.sentinels = [];
    window.__TARNWICK_IPC__.deliverAll = ((deliverAll) => (events) => {
      for (const [event, payload] of events) { if (event === 'sentinel') window.sentinels.push(payload); }
      return deliverAll(events);
    })(window.__TARNWICK_IPC__.deliverAll);
    await call('event:listen', {event: 'sentinel'});
    const calls = [
      ['pdf_page_count', {path: '/no/such.pdf'}], ['startup_files'], ['Split_pdf'],
      ['inspect_files', {paths: []}], ['cancel_compression'], ['split_pdf', {}],
    ];
    window.answers = [];
    window.done = Promise.all(calls.map(([cmd, args]) =>
      call(cmd, args).then((answer) => window.answers.push([cmd, answer]))));
    return null;)");

  // The first command holds the command thread; the page is painted, answered and told events.
  auto live = program.page(R"(
    const frames = [];
    for (let i = 0; i < 3; ++i) frames.push(await new Promise((r) => requestAnimationFrame(r)));
    const version = await call('app:version');
    return {frames: frames.length, increasing: frames[0] < frames[2], version,
            answered: window.answers.length};)");
  // Three animation frames with increasing timestamps show that the page keeps painting while the
  // command thread is blocked.
  EXPECT_EQ(live["frames"], 3) << live;
  EXPECT_EQ(live["increasing"], true) << live;
  EXPECT_EQ(live["version"], (Json{{"ok", "1.0.0-rc.15"}})) << "a shell command is answered";
  // None of the six queued calls has answered, not even the ones that fail at once, because they
  // wait behind the held command.
  EXPECT_EQ(live["answered"], 0) << "the first command still runs";
  EXPECT_EQ(program.request(Json{{"op", "emit"}, {"event", "sentinel"}, {"payload", 7}})["value"],
            nullptr);
  // An event emitted during the hold still reaches the page's listener.
  EXPECT_EQ(program.page(R"(
    while (window.sentinels.length < 1) await new Promise((r) => setTimeout(r, 20));
    return [window.sentinels, window.answers.length];)"),
            Json::array({Json::array({7}), 0}));

  EXPECT_EQ(program.request(Json{{"op", "release"}})["value"], 1) << "one command was running";
  auto answers = program.page("await window.done; return window.answers;");
  // Expected in the order the calls were made, though each answer is pushed when it resolves. Any
  // reordering would show up here.
  const Json expected = Json::array({
      Json::array({"pdf_page_count",
                   {{"error", "invalid_pdf|IO error: No such file or directory (os error 2)"}}}),
      Json::array({"startup_files", {{"ok", Json::array()}}}),
      Json::array({"Split_pdf", {{"error", "Command Split_pdf not found"}}}),
      Json::array({"inspect_files", {{"ok", Json::object()}}}),
      Json::array({"cancel_compression", {{"ok", false}}}),
      Json::array({"split_pdf",
                   {{"error",
                     "invalid args `path` for command `split_pdf`: command "
                     "split_pdf missing required key path"}}}),
  });
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(program.close_window(), 0);
}

// A missing folder reports an error into `error` and iterates nothing, so it counts as holding no
// temporary.
bool holds_temporary(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.path().native().ends_with(".part")) return true;
  }
  return false;
}

// A kill while the page's split of 300 pages writes its parts: the handler runs at once, not
// after the command that holds the command thread, and none of the parts' temporaries stays.
TEST_F(Desktop, StoppedWhileASplitWritesLeavesNoTemporaries) {
  // 300 single-page ranges keep the split busy long enough for a stop to land while it writes.
  const fs::path input = fixtures::heavy_pages_pdf(home_ / "pages.pdf", 300);
  const fs::path out = home_ / "parts";
  auto program = launch();
  program.wait_for_title(english_title);
  program.page("window.split = call('split_pdf', {path: " + Json(input.string()).dump() +
               ", outputDir: " + Json(out.string()).dump() +
               ", ranges: Array.from({length: 300}, (_, i) => [i + 1])}); return null;");
  // Polls every 1 ms for up to 60 s, so the signal is sent while a .part file exists.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!holds_temporary(out) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(holds_temporary(out)) << "no temporary showed up; " << program.log_text();
  // The expected status is the one wait_for_exit reports for death by SIGTERM: 128 + 15 = 143. A
  // status of -1 would mean the program had to be killed after 30 s.
  EXPECT_EQ(program.stop(SIGTERM), 128 + SIGTERM) << program.log_text();
  EXPECT_FALSE(holds_temporary(out));
}

// Events are emitted through the host from outside the page, and the page records every delivery
// it gets.
TEST_F(Desktop, DeliversEventsEmittedOnAnotherThreadToThePageWhileItListens) {
  auto program = launch();
  program.wait_for_title(english_title);
  // Records what reaches the page's receiver, then passes it on as before. The events are ones
  // the page itself does not listen to (it follows "compression-progress" for its whole life).
  program.page(R"(
    window.seen = [];
    const receiver = window.__TARNWICK_IPC__;
    const deliverAll = receiver.deliverAll;
    receiver.deliverAll = (events) => { window.seen.push(...events); return deliverAll(events); };
    window.progress = (await call('event:listen', {event: 'progress-probe'})).ok;
    await call('event:listen', {event: 'sentinel'});
    return null;)");

  // The path holds quotes, non-ASCII letters, U+2028 and "</script>", text that must survive being
  // carried into the page's script unchanged.
  Json payload;
  payload["index"] = 1;
  payload["total"] = 2;
  payload["inputPath"] = "/tmp/\"quoted\" caf\u00e9 \u2028 </script>.pdf";
  payload["result"] = nullptr;
  auto emit = [&](const char* event, const Json& body) {
    EXPECT_EQ(program.request(Json{{"op", "emit"}, {"event", event}, {"payload", body}})["value"],
              nullptr);
  };
  // An event nobody listens to must never reach the page. The checks below count two, then three,
  // deliveries and so would see it.
  emit("no-listener", Json{{"percent", 1.0}});  // nobody listens to it
  emit("progress-probe", payload);
  emit("sentinel", 1);
  // As JSON text: the page's own key order, which the way back to the test does not keep.
  auto first = Json::parse(program
                               .page(R"(
    while (window.seen.length < 2) await new Promise((r) => setTimeout(r, 20));
    await call('event:unlisten', {event: 'progress-probe', id: window.progress});
    return JSON.stringify(window.seen);)")
                               .get<std::string>());
  // Sent after the unlisten: progress-probe must not arrive, and sentinel 2 must arrive as the
  // third and last entry.
  emit("progress-probe", payload);
  emit("sentinel", 2);
  auto all = Json::parse(program
                             .page(R"(
    while (window.seen.length < 3) await new Promise((r) => setTimeout(r, 20));
    return JSON.stringify(window.seen);)")
                             .get<std::string>());

  EXPECT_EQ(first,
            Json::array({Json::array({"progress-probe", payload}), Json::array({"sentinel", 1})}));
  EXPECT_EQ(all, Json::array({Json::array({"progress-probe", payload}),
                              Json::array({"sentinel", 1}), Json::array({"sentinel", 2})}))
      << "nothing after the last subscription ended";
  EXPECT_EQ(program.close_window(), 0);
}

TEST_F(Desktop, BatchCompressionReportsProgressToThePageFromItsWorkerThread) {
  auto input = home_ / "letter.pdf";
  // The fixture document is written to letter.pdf as the batch's only input.
  fixtures::write(*fixtures::document(2), input);
  auto output = home_ / "out";
  auto program = launch();
  program.wait_for_title(english_title);
  program.page(R"(
    window.progress = [];
    window.__TARNWICK_IPC__.deliverAll = ((deliverAll) => (events) => {
      for (const [event, payload] of events) { if (event === 'compression-progress') window.progress.push(payload); }
      return deliverAll(events);
    })(window.__TARNWICK_IPC__.deliverAll);
    await call('event:listen', {event: 'compression-progress'});
    return null;)");

  // The page waits for two progress events after the answer, but also records how many had arrived
  // when the answer came.
  auto batch = program.page(
      "const answer = await call('compress_pdfs', {paths: [" + Json(input.string()).dump() +
      "], outputDir: " + Json(output.string()).dump() +
      ", quality: 'balanced', preserveEncryption: false, preserveStructure: false});\n"
      "const beforeAnswer = window.progress.length;\n"
      "while (window.progress.length < 2) await new Promise((r) => setTimeout(r, 20));\n"
      "return {answer, beforeAnswer, progress: window.progress};");

  ASSERT_TRUE(batch["answer"].contains("ok")) << batch;
  const auto& results = batch["answer"]["ok"];
  ASSERT_EQ(results.size(), 1u) << batch;
  EXPECT_EQ(results[0]["inputPath"], input.string());
  EXPECT_EQ(results[0]["success"], true) << results[0];
  const auto& progress = batch["progress"];
  ASSERT_EQ(progress.size(), 2u) << batch;
  // Both events are in the page before the answer resolves, so the page never sees a result before
  // its progress.
  EXPECT_EQ(batch["beforeAnswer"], 2) << "both events reach the page before the answer";
  // The first event carries no result; the second carries the same result that the answer lists.
  EXPECT_EQ(progress[0]["result"], nullptr);
  // Compared as unordered objects: the way back from the page to the test loses key order.
  EXPECT_EQ(nlohmann::json::parse(progress[1]["result"].dump()),
            nlohmann::json::parse(results[0].dump()));
  EXPECT_TRUE(fs::exists(results[0]["outputPath"].get<std::string>()));
  EXPECT_EQ(program.close_window(), 0);
}

// Drags from another program's window with the real pointer; answers the page's record of the
// drag events once the drag is over.
Json drag_files(Program& program, const std::string& display, const std::string& how, int x, int y,
                const std::vector<std::string>& uris) {
  // The drag helper runs through /usr/bin/env, so it gets DISPLAY and moves the real pointer on
  // the test's X server. `how` picks whether it drops or leaves.
  std::vector<std::string> args{"DISPLAY=" + display, TARNWICK_DRAG_SOURCE_PATH, how,
                                std::to_string(x), std::to_string(y)};
  args.insert(args.end(), uris.begin(), uris.end());
  auto run = fixtures::run_program("/usr/bin/env", args);
  EXPECT_EQ(run.status, 0) << run.err;
  // Waits up to 250 x 20 ms = 5 s for the drag's final event, "drop" or "leave", then empties
  // window.drags so the next drag starts from a clean record.
  return program.page(
      "const last = '" + std::string(how == "drop" ? "drop" : "leave") +
      "';\n"
      "for (let i = 0; i < 250 && !window.drags.some(([type]) => type === last); ++i)\n"
      "  await new Promise((r) => setTimeout(r, 20));\n"
      "const drags = window.drags;\n"
      "window.drags = [];\n"
      "return {drags, address: location.href};");
}

TEST_F(Desktop, FilesDraggedFromAnotherProgramBecomeThePagesDragEvents) {
  // Neither file is written: the test checks the paths the page is told, not the files' contents.
  auto pdf = home_ / "dropped file.pdf";
  auto image = home_ / "scan.png";
  auto program = launch();
  auto window = program.wait_for_title(english_title);
  program.page(R"(
    window.drags = [];
    window.__TARNWICK_IPC__.deliverAll = ((deliverAll) => (events) => {
      for (const [event, payload] of events) { if (event.startsWith('shell:drag-')) window.drags.push([event.slice(11), payload]); }
      return deliverAll(events);
    })(window.__TARNWICK_IPC__.deliverAll);
    for (const type of ['enter', 'over', 'drop', 'leave']) {
      await call('event:listen', {event: 'shell:drag-' + type});
    }
    return null;)");
  // Screen coordinates add the window's position. The drop event reports x and y relative to the
  // web view, so the expected position is 500, 330.
  const int x = 500, y = 330;  // inside the web view
  // The first URI is percent-encoded, so the page must receive the decoded path with its space.
  std::vector<std::string> uris{"file://" + (home_ / "dropped%20file.pdf").string(),
                                "file://" + image.string()};
  const Json paths = {pdf.string(), image.string()};

  auto dropped = drag_files(program, display_->name(), "drop", window["x"].get<int>() + x,
                            window["y"].get<int>() + y, uris);
  EXPECT_EQ(dropped["address"], "tarnwick://localhost/index.html") << "no navigation to the file";
  const auto& drags = dropped["drags"];
  // At least enter, one over and drop. Every event in between must be "over".
  ASSERT_GE(drags.size(), 3u) << dropped;
  EXPECT_EQ(drags.front()[0], "enter");
  EXPECT_EQ(drags.front()[1]["paths"], paths);
  EXPECT_EQ(drags[1][0], "over");
  // Compared without key order, which the read-back through the page does not keep once the
  // page handles drops itself.
  EXPECT_EQ(
      nlohmann::json::parse(drags.back().dump()),
      nlohmann::json::parse(
          Json::array({"drop", Json{{"paths", paths}, {"position", Json{{"x", x}, {"y", y}}}}})
              .dump()));
  for (size_t i = 1; i + 1 < drags.size(); ++i) EXPECT_EQ(drags[i][0], "over") << dropped;

  // The second drag passes over the view and leaves without dropping; its final event carries a
  // null payload.
  auto left = drag_files(program, display_->name(), "leave", window["x"].get<int>() + x,
                         window["y"].get<int>() + y, uris);
  const auto& passing = left["drags"];
  ASSERT_GE(passing.size(), 3u) << left;
  EXPECT_EQ(passing.front()[0], "enter");
  EXPECT_EQ(passing.back(), Json::array({"leave", nullptr}));
  for (size_t i = 1; i + 1 < passing.size(); ++i) EXPECT_EQ(passing[i][0], "over") << left;
  EXPECT_EQ(program.close_window(), 0);
}

TEST_F(Desktop, PolicyBlocksOtherOriginsAndInlineScriptsButShowsDataImages) {
  auto program = launch();
  program.wait_for_title(english_title);
  // Tries a script, a style sheet and a fetch from another origin, plus an inline script and a
  // data: image. It then gives the violation events 300 ms to arrive.
  auto result = program.page(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      violations.push({directive: e.effectiveDirective, blocked: e.blockedURI, policy: e.originalPolicy}));
    const script = document.createElement('script');
    script.src = 'http://127.0.0.1:9/other.js';
    document.head.append(script);
    const inline = document.createElement('script');
    inline.textContent = 'window.inlineRan = true;';
    document.head.append(inline);
    const style = document.createElement('link');
    style.rel = 'stylesheet';
    style.href = 'http://127.0.0.1:9/other.css';
    document.head.append(style);
    const fetched = await fetch('http://127.0.0.1:9/data').then(() => 'fetched', () => 'refused');
    const png = new Image();
    png.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    await png.decode();
    await new Promise((r) => setTimeout(r, 300));
    return {violations, inlineRan: window.inlineRan ?? false, fetched, png: png.naturalWidth};)");

  // The inline script must not have run, the fetch must fail, and the data: image must decode with
  // a width of 1.
  EXPECT_EQ(result["inlineRan"], false);
  EXPECT_EQ(result["fetched"], "refused");
  EXPECT_EQ(result["png"], 1);
  std::map<std::string, std::string> blocked;
  // Every violation must report the same policy text. Blocked addresses are collected so each
  // blocked load can be looked up below.
  for (const auto& violation : result["violations"]) {
    blocked[violation["blocked"].get<std::string>()] = violation["directive"];
    EXPECT_EQ(violation["policy"],
              "default-src 'self' tarnwick://localhost; "
              "img-src 'self' tarnwick://localhost data: blob:; "
              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
              "connect-src https://tarnwick.app");
  }
  EXPECT_TRUE(blocked.contains("http://127.0.0.1:9/other.js")) << result;
  EXPECT_TRUE(blocked.contains("http://127.0.0.1:9/other.css")) << result;
  EXPECT_TRUE(blocked.contains("http://127.0.0.1:9/data")) << result;
  // Inline script violations report "inline" as their blocked URI instead of an address.
  EXPECT_TRUE(blocked.contains("inline")) << result;
  EXPECT_EQ(program.close_window(), 0);
}

// Both launches share home_, so the locale stored in web storage by the first program is there
// when the second starts.
TEST_F(Desktop, StoredChineseLocaleTitlesTheWindowFromTheFirstRenderOfTheNextStart) {
  {
    auto program = launch();
    program.wait_for_title(english_title);
    program.page("localStorage.setItem('tarnwick.locale', 'zh-CN'); return null;");
    // The first program must exit cleanly, so its stored data is written before the next launch.
    EXPECT_EQ(program.close_window(), 0);
  }
  auto program = launch();
  // The second program must show the Chinese title without the English title ever being the one
  // waited on.
  program.wait_for_title("Tarnwick · PDF 处理");
  EXPECT_EQ(program.page("return [document.documentElement.lang, document.title];"),
            Json::array({"zh-CN", "Tarnwick · PDF 处理"}));
  EXPECT_EQ(program.close_window(), 0);
}

TEST_F(Desktop, OpenDialogAnswersTheChosenFilesOrNullWhenCancelled) {
  auto folder = home_ / "documents";
  ASSERT_TRUE(base::create_folder_all(folder));
  auto first = folder / "a.pdf";
  auto second = folder / "B.PDF";
  ASSERT_TRUE(base::write_file(first, "%PDF-1.4\n"));
  ASSERT_TRUE(base::write_file(second, "%PDF-1.4\n"));
  ASSERT_TRUE(base::write_file(folder / "notes.txt", "not offered: the filter shows PDFs"));
  auto program = launch();
  program.wait_for_title(english_title);

  // The dialog opens some time after the page's call. The host answers "no open dialog" until
  // then, so the request is retried every 100 ms for up to 10 s.
  auto answer_dialog = [&](const Json& request) {
    Json answer;
    for (int attempt = 0; attempt < 100; ++attempt) {
      answer = program.request(request);
      if (answer.value("error", "") != "no open dialog") break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(answer.contains("error")) << answer;
  };
  program.page(R"(
    window.chosen = call('dialog:open', {multiple: true, title: 'Choose PDFs',
      filters: [{name: 'PDF documents', extensions: ['pdf']}]});
    return null;)");
  // With a folder, the host answers the open dialog using that folder's files. The filter offers
  // only PDFs, and B.PDF counts too, so the extension match ignores case.
  answer_dialog(Json{{"op", "dialog"}, {"folder", folder.string()}});
  auto chosen = program.page("return await window.chosen;");
  ASSERT_TRUE(chosen.contains("ok")) << chosen;
  auto paths = chosen["ok"].get<std::vector<std::string>>();
  // Sorted by bytes, "B.PDF" comes before "a.pdf" because uppercase letters sort first.
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{second.string(), first.string()}));

  program.page("window.chosen = call('dialog:open', {directory: true}); return null;");
  // Without a folder, the host cancels the dialog, and the page's call resolves to ok: null
  // instead of an error.
  answer_dialog(Json{{"op", "dialog"}});
  auto cancelled = program.page("return await window.chosen;");
  EXPECT_EQ(cancelled, (Json{{"ok", nullptr}}));
  EXPECT_EQ(program.close_window(), 0);
}

}  // namespace
}  // namespace tarnwick
