// The "watch" subcommand: compresses every PDF of a folder that has no output of its name yet,
// looking again every 3 seconds until the process is stopped.
//
// A file is compressed only once it has stood still (same size and modification time) from one
// pass to the next, so a file that is still being copied in is never compressed half-written.
// A file that fails is tried again, and its error line written again, on every pass for as
// long as no output of its name exists: a damaged file in the folder stays in sight.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "cli.h"

namespace tarnwick::cli {
namespace {

constexpr std::chrono::seconds kPassInterval{3};

// What a pass saw of one file.
struct FileState {
  off_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileState&) const = default;
};

// What the loop remembers between passes: the state each file had at the last pass, by name.
struct WatchMemory {
  std::map<std::string, FileState> seen;
};

// The entry names of a folder in the order the system lists them, without "." and "..".
// An entry the listing fails on ends the list early. Error: the system error text when the
// folder cannot be opened.
Result<std::vector<std::string>> list_folder(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return fail(Error::system(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

std::optional<FileState> state_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileState{info.st_size,
                   int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// True when the file stood still since the last pass.
bool ready(WatchMemory& memory, const std::string& name, const FileState& now) {
  const auto before = memory.seen.find(name);
  const bool still = before != memory.seen.end() && before->second == now;
  memory.seen[name] = now;
  return still;
}

// Forgets the files that are gone, so that memory stays as large as the folder.
void forget_missing(WatchMemory& memory, const std::vector<std::string>& names) {
  const std::set<std::string> present(names.begin(), names.end());
  std::erase_if(memory.seen, [&](const auto& entry) { return !present.contains(entry.first); });
}

void compress_new_pdfs(const std::string& input_folder, const std::string& output_folder,
                       const std::string& profile, const std::vector<std::string>& names,
                       WatchMemory& memory) {
  forget_missing(memory, names);
  for (const std::string& name : names) {
    if (!base::has_pdf_extension(name)) continue;
    const std::filesystem::path target = std::filesystem::path(output_folder) / name;
    if (base::exists(target)) continue;
    const std::filesystem::path source = std::filesystem::path(input_folder) / name;
    const auto now = state_of(source);
    if (!now || !ready(memory, name, *now)) continue;
    if (auto done = compress(source.string(), target.string(), profile); !done) {
      std::cerr << base::terminal_text(source.native()) << ": "
                << base::terminal_text(done.error().text()) << '\n'
                << std::flush;
    }
  }
}

}  // namespace

Status watch(const std::string& input_folder, const std::string& output_folder,
             const std::string& profile) {
  if (auto created = base::create_folder_all(output_folder); !created) return created;
  std::cout << "Watching " << base::terminal_text(input_folder) << " (Ctrl+C to stop)\n"
            << std::flush;
  WatchMemory memory;
  for (;;) {
    auto names = list_folder(input_folder);
    if (!names) return fail(names.error());
    compress_new_pdfs(input_folder, output_folder, profile, *names, memory);
    std::this_thread::sleep_for(kPassInterval);
  }
}

}  // namespace tarnwick::cli
