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

// Makes a folder read-only in a way that holds for root too (the immutable attribute) where the
// file system allows, else by its permission bits. `effective()` says whether writing into it
// now fails; the flag is lifted when the guard ends.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool effective() const { return effective_; }
  // The errno with which creating a file inside was refused.
  int refusal() const { return refusal_; }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
  bool effective_ = false;
  int refusal_ = 0;
};

// The names of the entries of a folder, sorted.
std::vector<std::string> file_names(const std::filesystem::path& folder);

}  // namespace tarnwick::fixtures
