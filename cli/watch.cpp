// The "watch" subcommand: compresses every PDF of a folder that has no output of its name yet,
// looking again every 3 seconds until the process is stopped.
#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/system_error.h"
#include "base/text.h"
#include "cli.h"

namespace tarnwick_cli {
namespace {

constexpr std::chrono::seconds kPassInterval{3};

// The entry names of a folder in the order the system lists them, without "." and "..".
// An entry the listing fails on ends the list early. Error: the system error text when the
// folder cannot be opened.
Result<std::vector<std::string>> list_folder(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return fail(base::last_system_error_text());
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

void compress_new_pdfs(const std::string& input_folder, const std::string& output_folder,
                       const std::string& profile, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!base::has_pdf_extension(name)) continue;
    const std::filesystem::path target = std::filesystem::path(output_folder) / name;
    if (base::exists(target)) continue;
    const std::filesystem::path source = std::filesystem::path(input_folder) / name;
    if (auto done = compress(source.string(), target.string(), profile); !done) {
      std::cerr << base::path_text(source) << ": " << done.error() << '\n' << std::flush;
    }
  }
}

}  // namespace

Status watch(const std::string& input_folder, const std::string& output_folder,
             const std::string& profile) {
  if (auto created = base::create_folder_all(output_folder); !created) return created;
  std::cout << "Watching " << base::path_text(input_folder) << " (Ctrl+C to stop)\n" << std::flush;
  for (;;) {
    auto names = list_folder(input_folder);
    if (!names) return fail(names.error());
    compress_new_pdfs(input_folder, output_folder, profile, *names);
    std::this_thread::sleep_for(kPassInterval);
  }
}

}  // namespace tarnwick_cli
