// The one way the system writes a file: whole under its final name, or not at all.
//
// A `PendingOutput` is a temporary file created beside the place it is meant for, under a name
// of its own: "{final name}.tarnwick-{six random letters or digits}.part". It is created
// exclusively (never an existing file, never through a symbolic link), so a leftover of an
// earlier run is recognisable and never blocks a later one. The caller writes it through `fd()`
// or `write()` (or lets another writer replace it whole at `path()`); `commit_*` then flushes it
// to the disk, gives it the final name with one rename and flushes the folder. Until then
// nothing exists under the final name; an output dropped without a commit removes its file.
//
// Every live temporary is also kept in a process-wide table, so that a program that is stopped
// by a signal removes them as well (`remove_pending_outputs_on_signals`).
//
// Thread-safety: one object belongs to one thread at a time; different objects may be used on
// different threads; the table is lock-free and safe to read from a signal handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnwick::base {

// Candidate file names in order of preference: called with 0, 1, 2, ...; nothing ends the
// series.
using NameSeries = std::function<std::optional<std::filesystem::path>(int index)>;

// `first`, then `nth(n)` for n = 2..`last`: a plain name and its numbered variants.
NameSeries numbered_series(std::filesystem::path first,
                           std::function<std::filesystem::path(int n)> nth, int last = 9999);

// The plain name, then "{stem}-{n}.{ext}" (n = 2..9999), then "{stem}-new.{ext}": the series
// every "made free" output name follows. Stem and extension come from the last component of
// `name` (a leading dot starts no extension); "output" and "pdf" stand in when either is
// missing or not valid UTF-8. The plain candidate keeps `name` whole, folder parts included.
NameSeries numbered_names(const std::filesystem::path& folder, const std::string& name);

// The index of "{stem}-new.{ext}", the last name of `numbered_names`.
inline constexpr int kLastResortIndex = 9999;

// Whether the batch or caller has claimed a name already (see `first_free_name`).
using NameClaimed = std::function<bool(const std::filesystem::path&)>;

// The first candidate of `series` at which nothing stands (base::occupied: a link, dangling or
// not, counts, since an output is never written through one) and that `claimed` (when given)
// does not refuse; nothing when the series ends first. Tests only, creates nothing.
std::optional<std::filesystem::path> first_free_name(const NameSeries& series,
                                                     const NameClaimed& claimed = {});

// The same from the candidate numbered `from` on, answering the free candidate's number: a
// caller that remembers where its last search ended never tests the same names again.
std::optional<int> first_free_index(const NameSeries& series, int from,
                                    const NameClaimed& claimed = {});

// Before the work of an output that will take a name of `series` (`commit_first_free`): the
// name it would take now is there and can exist in its folder.
// Errors: `exhausted` when every candidate is taken; the system error text of ENAMETOOLONG
// (base::check_name_length).
Status check_free_name(const NameSeries& series, const std::string& exhausted);

class PendingOutput {
 public:
  // Creates the temporary beside `target` (0666 before the process's mask); the folder must
  // exist. Errors: "Output is not a regular file: {target}" when a device, pipe or socket has
  // the name; the system error text.
  static Result<PendingOutput> create(const std::filesystem::path& target);

  // Creates the temporary beside `target` for an output that takes a free name (`commit_new`,
  // `commit_first_free`): whatever stands at `target` only makes that name taken, so it is not
  // looked at. Error: the system error text.
  static Result<PendingOutput> create_for_free_name(const std::filesystem::path& target);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  // Removes the temporary unless it was committed.
  ~PendingOutput();

  // The temporary's path and its descriptor, open for writing until the commit.
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // Appends `bytes`. Error: the system error text.
  Status write(std::string_view bytes);

  // Empties the file (to write it again from the start). Error: the system error text.
  Status truncate();

  // The size of the file now at `path()`. Error: the system error text.
  Result<uint64_t> size() const;

  // Gives the file the name `target`, replacing a file that is there (a symbolic link there is
  // replaced, never followed). Errors: "Output is not a regular file: {target}"; the system
  // error text. The temporary is removed on failure.
  Status commit_replacing(const std::filesystem::path& target);

  // Gives the file the name `target` only when nothing is there (not even a dangling link).
  // File systems that cannot rename without replacing nor make hard links get a checked rename,
  // which leaves the window of one system call in which another writer's new file there would
  // be replaced (detail/no_replace_rename.h).
  // Error: the system error text ("File exists (os error 17)" when something is); the
  // temporary is removed.
  Status commit_new(const std::filesystem::path& target);

  // Gives the file the first name of `series` that is free at the moment of the rename
  // (a name taken in between is skipped, as `commit_new` tests it) and returns it. The series is
  // asked for one candidate after another, only as far as needed.
  // Errors: `exhausted` when every candidate is taken; the system error text. The temporary is
  // removed on failure.
  Result<std::filesystem::path> commit_first_free(const NameSeries& series,
                                                  const std::string& exhausted);

  // Closes the file without flushing it to the disk, for outputs that wait for
  // commit_together: those hold no descriptor each. Nothing can be written afterwards.
  // Error: the system error text.
  Status close_unflushed();

  // Commits `outputs` in their order, each to the first name of `series` (one series per
  // output) that is free at the moment of its rename, as commit_first_free does, but flushes
  // the file system once for all of them and each folder once, instead of twice per file: for
  // a tool that writes many small files at once (a split's parts). Returns the names given.
  // All or none: on a failure, the names this call gave are removed again, with every
  // temporary. Errors: `exhausted` when every candidate of a series is taken; the system error
  // text.
  static Result<std::vector<std::filesystem::path>> commit_together(
      std::vector<PendingOutput>& outputs, const std::vector<NameSeries>& series,
      const std::string& exhausted);

 private:
  PendingOutput(std::filesystem::path path, int fd, int slot);
  Status flush_and_close();
  // After the rename into place: forgets the temporary on success, removes it on failure.
  Status finish_commit(Status renamed, const std::filesystem::path& target);
  // Renames the flushed file to the first free name of `series` and forgets the temporary;
  // removes it on failure.
  Result<std::filesystem::path> rename_to_first_free(const NameSeries& series,
                                                     const std::string& exhausted);
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;
  int slot_ = -1;  // its entry in the table of live temporaries, -1 when none
};

// Writes `bytes` to `target` through a PendingOutput, replacing a file that is there.
// Error: the system error text.
Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// Refuses to write `output` when it is `input`: the same file (device and inode, links followed)
// or the same path once resolved. Error: "Output is the input file: {output as text}".
Status refuse_input_as_output(const std::filesystem::path& input,
                              const std::filesystem::path& output);

// Installs a handler for SIGHUP, SIGINT, SIGQUIT and SIGTERM that removes every live temporary
// of the process and then ends it by the signal's default action; a signal that is ignored when
// it is called (the program was started under "nohup", or as a background job) stays ignored.
// The handler runs on whichever thread the signal reaches; a temporary that another thread is
// creating at that moment is listed first and removed too, and none is created after it began.
// Every program that writes calls it once at its start, before it starts threads of its own.
void remove_pending_outputs_on_signals();

}  // namespace tarnwick::base
