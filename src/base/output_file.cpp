#include "base/output_file.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/no_replace_rename.h"
#include "detail/stop_signals.h"

namespace tarnwick::base {
namespace {

namespace fs = std::filesystem;

constexpr int kCreateAttempts = 100;
constexpr std::string_view kTemporaryMark = ".tarnwick-";
constexpr std::string_view kTemporaryEnd = ".part";
constexpr size_t kRandomLetters = 6;
constexpr size_t kLongestName = 255;

// The table of live temporaries that a signal handler may read at any moment. A slot is free
// (0), being filled (1) or holds a path (2); its text is never freed, so the handler only ever
// reads valid memory. Room for the hundreds of parts that a split commits together
// (PendingOutput::commit_together). Constant-initialised to zeros, so that the table sits in
// .bss and no page of it is touched before a slot is used: with a constructor run at start-up,
// every program wrote all 4 MiB of it before main, about 12 ms in every run.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX]{};
};
constexpr int kSlots = 1024;
constinit std::array<Slot, kSlots> live_temporaries{};

int register_live(const fs::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!live_temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(live_temporaries[i].path, text.c_str(), text.size() + 1);
    live_temporaries[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;  // a full table only loses the clean-up on a signal
}

void unregister_live(int slot) {
  if (slot >= 0) live_temporaries[slot].state.store(0, std::memory_order_release);
}

// Threads between creating a temporary and listing it, and whether a handler has begun to
// remove the listed ones. A handler that runs on another thread than the creating one waits for
// the listing, and a creation that comes after the handler began does not happen: either way no
// file escapes the table (both sides use sequentially consistent order).
std::atomic<int> temporaries_being_created{0};
std::atomic<bool> removing_temporaries{false};

extern "C" void remove_live_and_stop(int signal_number) {
  removing_temporaries.store(true);
  while (temporaries_being_created.load() != 0) {
  }
  for (Slot& slot : live_temporaries) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
  }
  // The action was reset on entry: the signal, delivered again, ends the process as usual.
  ::raise(signal_number);
}

// Holds back the signals that remove temporaries on this thread, and makes a handler on another
// thread wait, for as long as a file exists that the table does not list yet: a stop in between
// would leave it behind.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    const sigset_t held = detail::stop_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    temporaries_being_created.fetch_add(1);
  }
  // False once a handler has begun to remove the temporaries: the process is about to end, and
  // a file created now would outlive it.
  bool may_create() const { return !removing_temporaries.load(); }
  ~StopSignalsHeld() {
    temporaries_being_created.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::string random_letters() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, kRandomLetters> noise{};
  if (::getrandom(noise.data(), noise.size(), 0) != static_cast<ssize_t>(noise.size())) {
    // Without the system's randomness the names still differ between attempts and processes.
    static std::atomic<unsigned> counter{0};
    unsigned seed = static_cast<unsigned>(::getpid()) * 7919u + counter.fetch_add(1) * 104729u;
    for (auto& byte : noise)
      byte = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
  }
  std::string letters;
  for (unsigned char byte : noise) letters += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return letters;
}

fs::path temporary_beside(const fs::path& target) {
  std::string name = file_name(target).value_or("output");
  const size_t room = kLongestName - kTemporaryMark.size() - kRandomLetters - kTemporaryEnd.size();
  if (name.size() > room) name.resize(room);
  name += kTemporaryMark;
  name += random_letters();
  name += kTemporaryEnd;
  return target.parent_path() / name;
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  // Some file systems cannot sync at all; that is no reason to refuse the file.
  if (result != 0 && (errno == EINVAL || errno == EROFS)) return 0;
  return result;
}

// Makes a rename in the target's folder last across a crash; best effort, since the file
// already stands whole under its name.
void sync_folder_of(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync_retrying(fd);
  ::close(fd);
}

// Flushes everything written to the file system that holds `path`; best effort where it cannot.
Status sync_file_system_of(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::system(errno));
  const int result = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL && error != EROFS) return fail(Error::system(error));
  return {};
}

// Devices, pipes and sockets are not files to be replaced: a rename would take their name.
Status refuse_special_file(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) return {};
  return fail("Output is not a regular file: " + path_text(target));
}

}  // namespace

NameSeries numbered_series(fs::path first, std::function<fs::path(int n)> nth, int last) {
  return
      [first = std::move(first), nth = std::move(nth), last](int index) -> std::optional<fs::path> {
        if (index == 0) return first;
        if (index + 1 > last) return std::nullopt;
        return nth(index + 1);
      };
}

NameSeries numbered_names(const fs::path& folder, const std::string& name) {
  const fs::path as_path{name};
  const auto valid_or = [](const std::optional<std::string>& piece, const char* fallback) {
    return piece && is_valid_utf8(*piece) ? *piece : std::string(fallback);
  };
  const std::string stem = valid_or(file_stem(as_path), "output");
  const std::string ext = valid_or(extension(as_path), "pdf");
  return [=](int index) -> std::optional<fs::path> {
    if (index == 0) return folder / as_path;
    if (index < kLastResortIndex) return folder / fmt::format("{}-{}.{}", stem, index + 1, ext);
    if (index == kLastResortIndex) return folder / fmt::format("{}-new.{}", stem, ext);
    return std::nullopt;
  };
}

std::optional<int> first_free_index(const NameSeries& series, int from,
                                    const NameClaimed& claimed) {
  for (int index = from;; ++index) {
    auto candidate = series(index);
    if (!candidate) return std::nullopt;
    if (occupied(*candidate) || (claimed && claimed(*candidate))) continue;
    return index;
  }
}

std::optional<fs::path> first_free_name(const NameSeries& series, const NameClaimed& claimed) {
  const auto index = first_free_index(series, 0, claimed);
  if (!index) return std::nullopt;
  return series(*index);
}

Status check_free_name(const NameSeries& series, const std::string& exhausted) {
  const auto name = first_free_name(series);
  if (!name) return fail(exhausted);
  return check_name_length(*name);
}

Result<PendingOutput> PendingOutput::create(const fs::path& target) {
  if (auto special = refuse_special_file(target); !special) return fail(special.error());
  return create_for_free_name(target);
}

Result<PendingOutput> PendingOutput::create_for_free_name(const fs::path& target) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    fs::path path = temporary_beside(target);
    const StopSignalsHeld held;
    if (!held.may_create()) return fail(Error::system(EINTR));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const int slot = register_live(path);
      return PendingOutput(std::move(path), fd, slot);
    }
    if (errno != EEXIST) return fail(Error::system(errno));
  }
  return fail(Error::system(EEXIST));
}

PendingOutput::PendingOutput(fs::path path, int fd, int slot)
    : path_(std::move(path)), fd_(fd), slot_(slot) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)) {}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  unregister_live(std::exchange(slot_, -1));
}

Status PendingOutput::write(std::string_view bytes) { return write_all(fd_, bytes); }

Status PendingOutput::truncate() {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    return fail(Error::system(errno));
  }
  return {};
}

Result<uint64_t> PendingOutput::size() const { return file_length(path_); }

Status PendingOutput::flush_and_close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  const bool synced = fsync_retrying(fd) == 0;
  const int sync_error = synced ? 0 : errno;
  if (::close(fd) != 0 && synced) return fail(Error::system(errno));
  if (!synced) return fail(Error::system(sync_error));
  return {};
}

Status PendingOutput::commit_replacing(const fs::path& target) {
  Status done = flush_and_close();
  if (done) done = refuse_special_file(target);
  if (done && ::rename(path_.c_str(), target.c_str()) != 0) done = fail(Error::system(errno));
  return finish_commit(std::move(done), target);
}

Status PendingOutput::commit_new(const fs::path& target) {
  Status done = flush_and_close();
  if (done) {
    if (const int error = detail::rename_no_replace(path_, target); error != 0) {
      done = fail(Error::system(error));
    }
  }
  return finish_commit(std::move(done), target);
}

Status PendingOutput::finish_commit(Status renamed, const fs::path& target) {
  if (!renamed) {
    discard();
    return renamed;
  }
  path_.clear();
  unregister_live(std::exchange(slot_, -1));
  sync_folder_of(target);
  return {};
}

Result<fs::path> PendingOutput::commit_first_free(const NameSeries& series,
                                                  const std::string& exhausted) {
  if (auto flushed = flush_and_close(); !flushed) {
    discard();
    return fail(flushed.error());
  }
  auto renamed = rename_to_first_free(series, exhausted);
  if (renamed) sync_folder_of(*renamed);
  return renamed;
}

Status PendingOutput::close_unflushed() {
  if (fd_ < 0) return {};
  if (::close(std::exchange(fd_, -1)) != 0) return fail(Error::system(errno));
  return {};
}

Result<std::vector<fs::path>> PendingOutput::commit_together(std::vector<PendingOutput>& outputs,
                                                             const std::vector<NameSeries>& series,
                                                             const std::string& exhausted) {
  const auto discard_all = [&] {
    for (PendingOutput& output : outputs) output.discard();
  };
  for (PendingOutput& output : outputs) {
    if (auto closed = output.close_unflushed(); !closed) {
      discard_all();
      return fail(closed.error());
    }
  }
  // One flush makes every file's bytes last before any of them takes its name.
  if (!outputs.empty()) {
    if (auto synced = sync_file_system_of(outputs.front().path_); !synced) {
      discard_all();
      return fail(synced.error());
    }
  }
  std::vector<fs::path> committed;
  for (size_t i = 0; i < outputs.size(); ++i) {
    auto renamed = outputs[i].rename_to_first_free(series[i], exhausted);
    if (!renamed) {
      discard_all();
      for (const fs::path& name : committed) ::unlink(name.c_str());
      return fail(renamed.error());
    }
    committed.push_back(std::move(*renamed));
  }
  std::vector<fs::path> folders;
  for (const fs::path& name : committed) {
    if (std::find(folders.begin(), folders.end(), name.parent_path()) == folders.end()) {
      folders.push_back(name.parent_path());
      sync_folder_of(name);
    }
  }
  return committed;
}

Result<fs::path> PendingOutput::rename_to_first_free(const NameSeries& series,
                                                     const std::string& exhausted) {
  for (int index = 0;; ++index) {
    auto candidate = series(index);
    if (!candidate) break;
    if (occupied(*candidate)) continue;
    const int error = detail::rename_no_replace(path_, *candidate);
    if (error == EEXIST) continue;  // taken since the test: the next one
    if (error != 0) {
      discard();
      return fail(Error::system(error));
    }
    path_.clear();
    unregister_live(std::exchange(slot_, -1));
    return *candidate;
  }
  discard();
  return fail(exhausted);
}

Status write_file_replacing(const fs::path& target, std::string_view bytes) {
  auto output = PendingOutput::create(target);
  if (!output) return fail(output.error());
  if (auto written = output->write(bytes); !written) return written;
  return output->commit_replacing(target);
}

Status refuse_input_as_output(const fs::path& input, const fs::path& output) {
  const auto refusal = [&] { return fail("Output is the input file: " + path_text(output)); };
  struct stat in {};
  struct stat out {};
  if (::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 &&
      in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    return refusal();
  }
  std::error_code error;
  const fs::path resolved_input = fs::weakly_canonical(fs::absolute(input, error), error);
  if (error) return {};
  const fs::path resolved_output = fs::weakly_canonical(fs::absolute(output, error), error);
  if (!error && resolved_input == resolved_output) return refusal();
  return {};
}

void remove_pending_outputs_on_signals() {
  struct sigaction action {};
  action.sa_handler = remove_live_and_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : detail::kStopSignals) {
    // A signal the program was started with ignored stays ignored: "nohup" or a shell's
    // background job asked that it not stop the program.
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace tarnwick::base
