/*
 * Moves a file to a new name without replacing one already there, returning 0 or an errno value.
 * It tries a no-replace rename, then a hard link followed by removing the old name, then a rename
 * after checking that the target is absent. The first two calls go through atomic pointers that
 * replace_no_replace_calls swaps, returning the old pair so it can be restored.
 */
#include "detail/no_replace_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tarnwick::base::detail {
namespace {

int system_rename_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int system_hard_link(const char* from, const char* to) { return ::link(from, to); }

std::atomic<int (*)(const char*, const char*)> current_rename{system_rename_no_replace};
std::atomic<int (*)(const char*, const char*)> current_link{system_hard_link};

// These errors mean the kernel or file system lacks the no-replace rename, so the next way is
// tried.
bool lacks_the_call(int error) { return error == EINVAL || error == ENOSYS; }

bool lacks_hard_links(int error) {
  // EOPNOTSUPP is ENOTSUP here.
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

int checked_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat info {};
  // lstat, so even a dangling symbolic link counts as taken.
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

NoReplaceCalls system_no_replace_calls() { return {system_rename_no_replace, system_hard_link}; }

NoReplaceCalls replace_no_replace_calls(NoReplaceCalls calls) {
  return {current_rename.exchange(calls.rename_no_replace), current_link.exchange(calls.hard_link)};
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (current_rename.load()(from.c_str(), to.c_str()) == 0) return 0;
  if (!lacks_the_call(errno)) return errno;
  // A link refuses an existing name, so success means the file now has both names.
  if (current_link.load()(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (!lacks_hard_links(errno)) return errno;
  return checked_rename(from, to);
}

}  // namespace tarnwick::base::detail
