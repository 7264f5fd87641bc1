#include "detail/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/mutex.h"

extern char** environ;

namespace tarnwick::backend::detail::platform {
namespace {

base::Mutex openers_mutex;
std::optional<Openers> chosen_openers GUARDED_BY(openers_mutex);  // empty: the defaults

Openers current_openers() {
  base::MutexLock lock(openers_mutex);
  return chosen_openers.value_or(default_openers());
}

// Starts the program with the arguments; returns its process id or the errno of the failure.
Result<pid_t> start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return fail(Error::system(error));
  return pid;
}

// Waits for the child on a thread of its own and then runs `after` with whether it exited
// with status 0. Without a thread the child is reaped at the next opportunity of the system.
void reap_in_background(pid_t pid, std::function<void(bool)> after = {}) {
  try {
    std::thread([pid, after = std::move(after)] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (after) after(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
  } catch (const std::system_error&) {
  }
}

Status start_and_reap(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto pid = start(program, args);
  if (!pid) return fail(pid.error().with_context("Could not open item: "));
  reap_in_background(*pid);
  return {};
}

#if !defined(__APPLE__)
// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded,
// which also keeps quotes and backslashes out of the D-Bus argument text.
std::string file_uri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string containing_folder(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Asks the file manager to show the file selected; falls back to opening its folder when the
// tool cannot be started or the file manager does not answer.
Status reveal_file(const Openers& openers, const std::string& file) {
  const std::vector<std::string> args = {
      "call",
      "--session",
      "--dest",
      "org.freedesktop.FileManager1",
      "--object-path",
      "/org/freedesktop/FileManager1",
      "--method",
      "org.freedesktop.FileManager1.ShowItems",
      "['" + file_uri(std::filesystem::absolute(file).string()) + "']",
      ""};
  const std::string folder = containing_folder(file);
  auto pid = start(openers.show_items_tool, args);
  if (!pid) return start_and_reap(openers.opener, {folder});
  reap_in_background(*pid, [opener = openers.opener, folder](bool shown) {
    if (!shown) (void)start_and_reap(opener, {folder});
  });
  return {};
}
#endif

}  // namespace

Openers default_openers() {
#if defined(__APPLE__)
  return {"/usr/bin/open", ""};
#else
  return {"/usr/bin/xdg-open", "/usr/bin/gdbus"};
#endif
}

void use_openers(Openers openers) {
  base::MutexLock lock(openers_mutex);
  chosen_openers = std::move(openers);
}

Status open(const std::string& target, bool reveal) {
  const Openers openers = current_openers();
  const bool reveal_file_now = reveal && base::is_regular_file(target);
#if defined(__APPLE__)
  if (reveal_file_now) return start_and_reap(openers.opener, {"-R", target});
  return start_and_reap(openers.opener, {target});
#else
  if (reveal_file_now) return reveal_file(openers, target);
  return start_and_reap(openers.opener, {target});
#endif
}

}  // namespace tarnwick::backend::detail::platform
