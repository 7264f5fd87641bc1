/*
 * Thin POSIX file operations that turn every failure into Error::system with the errno of the
 * failing call. The Descriptor guard closes an open file on each early return. write_with_flags
 * takes the descriptor back from the guard before its own close, so that a failing close is
 * reported. read_whole_file refuses anything but a regular file before it reads.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/paths.h"

namespace tarnwick::base {
namespace {

// Closes a descriptor on every path out of a function.
struct Descriptor {
  // A value of -1 means nothing is open, so the destructor skips the close.
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

Status write_with_flags(const std::filesystem::path& path, std::string_view bytes, int flags) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666));
  if (file.fd < 0) return fail(Error::system(errno));
  // On a failed write the guard closes the file, and the bytes written so far stay in it.
  if (auto written = write_all(file.fd, bytes); !written) return written;
  // The guard gives up the descriptor first, so the destructor cannot close it a second time, and
  // the error of this close is returned to the caller.
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return fail(Error::system(errno));
  return {};
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked for; the loop drops what was written and sends the
    // rest, and after EINTR it sends the same bytes again.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::system(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status create_folder_all(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error::system(error));
  // Something other than a folder at the name ends here: when is_directory is false and sets no
  // error of its own, EEXIST is reported.
  if (!std::filesystem::is_directory(folder, error)) {
    return fail(Error::system(error ? error : std::make_error_code(std::errc::file_exists)));
  }
  return {};
}

Result<uint64_t> file_length(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a dangling link fails here with the system's error.
  if (::stat(path.c_str(), &info) != 0) return fail(Error::system(errno));
  return static_cast<uint64_t>(info.st_size);
}

bool exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// lstat does not follow links, so a dangling link counts as occupied where exists says false.
bool occupied(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Status check_name_length(const std::filesystem::path& target) {
  // PATH_MAX counts the ending NUL, so a path of exactly PATH_MAX bytes is already refused.
  if (target.native().size() >= PATH_MAX) return fail(Error::system(ENAMETOOLONG));
  const auto name = file_name(target);
  if (!name) return {};
  // A bare name is checked against the current folder.
  const std::filesystem::path folder = parent_folder(target).value_or(".");
  // pathconf returns -1 both for no limit and for failure, so errno is cleared first and tells the
  // two apart.
  errno = 0;
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // -1 without an error number means the folder sets no limit; a folder that cannot be asked
  // (not made yet) gets the common one.
  if (limit < 0 && errno != 0) limit = NAME_MAX;
  // With a limit of 255, a 256-byte name gives ENAMETOOLONG; a limit of -1 checks nothing.
  if (limit >= 0 && name->size() > static_cast<size_t>(limit)) {
    return fail(Error::system(ENAMETOOLONG));
  }
  return {};
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; a regular file
  // reads the same either way.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) return fail(Error::system(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(Error::system(errno));
  // A pipe or a device has no end that its size announces (/dev/zero never ends).
  if (S_ISDIR(info.st_mode)) return fail(Error::system(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotARegularFile));
  std::string bytes;
  // The size only sets aside room: the loop reads until read returns 0, so a file that grows
  // meanwhile is read to its end.
  bytes.reserve(static_cast<size_t>(info.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::system(errno));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // With O_TRUNC an existing file keeps its own permissions, since open applies the mode 0666 only
  // when it creates the file.
  return write_with_flags(path, bytes, O_TRUNC);
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(Error::system(errno));
  return {};
}

Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return fail(Error::system(error));
  return {};
}

// The result of unlink is discarded.
void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace tarnwick::base
