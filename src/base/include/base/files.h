// File-system operations that report failures as system error texts ("{} (os error {})").
// All are thread-safe; none keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnwick::base {

// Creates the folder and every missing ancestor (0777 before the process's mask). An existing
// folder is fine. Error: the system error text.
Status create_folder_all(const std::filesystem::path& folder);

// The size of the file at path, symbolic links followed. Error: the system error text.
Result<uint64_t> file_length(const std::filesystem::path& path);

// True when asking for the path's metadata (links followed) succeeds.
bool exists(const std::filesystem::path& path);

// True when anything stands at the path, a symbolic link included (dangling or not): asking
// for the metadata of the path itself, links not followed, succeeds.
bool occupied(const std::filesystem::path& path);

// Whether a file named `target` can exist as far as the length of its name goes: its file name
// within the limit of its folder (the folder's own, asked of the file system; 255 bytes when
// the folder cannot tell) and the whole path within the system's limit. Lets a writer refuse a
// name before its work rather than at the rename after it.
// Error: the system error text of ENAMETOOLONG.
Status check_name_length(const std::filesystem::path& target);

// True when the path names a regular file (links followed).
bool is_regular_file(const std::filesystem::path& path);

inline constexpr std::string_view kNotARegularFile = "Not a regular file";

// Opens for reading, reads the length from the open file, then reads it whole. Only regular
// files are read: a FIFO, a device or a socket would block or never end.
// Errors: the system error text of the open, the length query or the read ("Is a directory
// (os error 21)" for a folder); kNotARegularFile for anything else that is not a regular file.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file (0666 before the mask), truncating an existing one, and writes `bytes`.
// For scratch files only: every output the user sees goes through base/output_file.h.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes all of `bytes` to the open descriptor, retrying after interruptions.
Status write_all(int fd, std::string_view bytes);

// Renames `from` to `to`, replacing a file at `to`.
Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the bytes of `from` over `to` (created or truncated).
Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file; failures are ignored (best-effort clean-up after another failure).
void remove_quietly(const std::filesystem::path& path);

}  // namespace tarnwick::base
