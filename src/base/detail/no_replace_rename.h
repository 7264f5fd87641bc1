// Taking a name without replacing what stands there, on every file system we meet.
//
// The rename that refuses an existing name is the first choice; file systems without it (some
// network and FUSE mounts) get a hard link, which refuses an existing name just the same; those
// that have neither get a checked rename: the name is tested and then renamed to. Between the
// test and the rename another writer may create the name, and the rename then replaces that
// file: a window of one system call that only such file systems have.
//
// The system calls are reached through a table that a test may replace, to play a file system
// that lacks them. Thread-safety: `rename_no_replace` is safe on any thread; replacing the table
// is for a test's own thread while nothing else renames.
#pragma once

#include <filesystem>

namespace tarnwick::base::detail {

// The calls `rename_no_replace` makes; each returns 0 or -1 with errno set, as the system does.
struct NoReplaceCalls {
  int (*rename_no_replace)(const char* from, const char* to);  // renameat2, RENAME_NOREPLACE
  int (*hard_link)(const char* from, const char* to);
};

// The system's own calls.
NoReplaceCalls system_no_replace_calls();

// Puts `calls` in place of the current ones and returns those.
NoReplaceCalls replace_no_replace_calls(NoReplaceCalls calls);

// Renames `from` to `to` unless something (a dangling link included) is at `to`; 0 or the
// error number (EEXIST when something is there).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarnwick::base::detail
