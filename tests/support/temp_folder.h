// A fresh folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::fixtures {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names of the entries of a folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path& folder);

}  // namespace tarnwick::fixtures
