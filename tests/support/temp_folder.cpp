/*
 * Creates unique temporary folders that are removed with their contents, lists a folder's entries
 * in sorted order, and makes a folder read-only for as long as a guard lives. ReadOnlyFolder tries
 * the immutable attribute first and falls back to permission bits. It then tries to create a file
 * inside, to learn whether writing is refused and with which errno. Its destructor lifts the
 * attribute and gives the owner back full permissions, so an enclosing TempFolder can still be
 * removed.
 */
#include "support/temp_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace tarnwick::fixtures {

TempFolder::TempFolder() {
  // mkdtemp replaces the six Xs in the buffer itself, so `pattern` then holds the folder's real
  // name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Owner permissions are restored first so that a folder left read-only can still be emptied;
  // errors are ignored rather than thrown from a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, hence the sort.
  std::sort(names.begin(), names.end());
  return names;
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      // Setting the flag needs privilege and file system support; when it fails, immutable_ stays
      // false and the permission bits are used instead.
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  if (!immutable_) {
    std::filesystem::permissions(
        folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const auto probe = folder_ / ".probe";
  const int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  effective_ = made < 0;
  // errno is read right after the failed open, before any other call can change it.
  refusal_ = made < 0 ? errno : 0;
  if (made >= 0) {
    ::close(made);
    ::unlink(probe.c_str());
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (immutable_) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
  }
  std::error_code ignored;
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
}

}  // namespace tarnwick::fixtures
