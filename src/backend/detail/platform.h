// Opening paths and addresses with the system: the desktop's opener for files, folders and
// web addresses, and the file manager for showing a file selected.
//
// The opener is started without a shell (an argument vector), with the caller's standard
// streams and environment, and not waited for: its exit status and output are never read. A
// detached thread reaps it so that no zombie is left. Thread-safe.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tarnwick::backend::detail::platform {

// The programs `open` starts.
struct Openers {
  // Opens a path or URL given as its only argument ("/usr/bin/open" on macOS, where "-R" in
  // front reveals a file; "/usr/bin/xdg-open" elsewhere).
  std::filesystem::path opener;
  // Linux: the D-Bus tool that asks the file manager to show a file selected
  // (org.freedesktop.FileManager1.ShowItems through "/usr/bin/gdbus"). When it is missing or
  // fails, the file's folder is opened instead. Unused on macOS.
  std::filesystem::path show_items_tool;
};

Openers default_openers();

// Replaces the programs for every later `open` (tests point them at recording scripts).
void use_openers(Openers openers);

// Opens `target` (a path or URL). With `reveal` set and `target` naming an existing regular
// file (links followed), shows that file selected in the file manager instead; a folder or
// anything else is opened as is.
// Error: "Could not open item: {system error text}" when the opener cannot be started.
Status open(const std::string& target, bool reveal);

}  // namespace tarnwick::backend::detail::platform
