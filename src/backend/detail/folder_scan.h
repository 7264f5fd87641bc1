// The file-system commands that feed the page's queue: the PDFs of a folder, the sizes of
// given paths and the PDFs named on the launch command line.
// Thread-safe; no state. A large recursive scan takes as long as the listing does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/command_channel.h"
#include "base/result.h"

namespace tarnwick::backend::detail {

// One PDF found by a folder scan; fields in their serialised order.
struct FolderPdf {
  std::string path;
  // The path below the scanned folder, components joined with "/".
  std::string relative_path;
  // The directory entry's own size (a symbolic link's, not its target's); 0 when unreadable.
  uint64_t size = 0;
};

// {"path":..,"relativePath":..,"size":..}
Json to_json(const FolderPdf& pdf);

// How many levels of sub-folders below the scanned folder a recursive scan enters. Real
// archives are seldom more than a few dozen levels deep; each level holds one open listing and
// one call's frame, so this keeps a scan far below the process's descriptor limit (1024 by
// default) and its stack, whatever a folder tree or its links look like.
inline constexpr int kDeepestFolder = 128;

// Appends the PDFs of `folder` (and with `recursive` of its sub-folders, links followed) to
// `found`, in listing order. A PDF is a regular file (links followed) whose extension is "pdf"
// in any ASCII letter case; hidden names are listed like others. Each folder (by device and
// inode) is listed once, under the first path that reaches it: a link back to a folder above
// (a loop) or a second link to a folder adds nothing, so the records stay as many as the
// files. Sub-folders more than kDeepestFolder levels down are not entered. Names that are not
// valid UTF-8 (of files and of the folders on their way) are listed as text with U+FFFD in
// place of each invalid sequence (base::path_text), so such a file shows up and fails visibly
// when it is worked on instead of vanishing.
// Error: the system error text of a folder that cannot be listed or an entry that cannot be
// read; the rest of the folder is then not visited.
Status collect_folder_pdfs(const std::filesystem::path& root, const std::filesystem::path& folder,
                           bool recursive, std::vector<FolderPdf>& found);

// True when `a` sorts before `b`: their relative paths lower-cased (unicode_lower) and compared
// byte by byte.
bool relative_path_order(const FolderPdf& a, const FolderPdf& b);

// The PDFs of the folder, stably sorted by `relative_path_order`. Errors: those of
// `collect_folder_pdfs` (no partial list).
Result<std::vector<FolderPdf>> scan_pdf_folder(const std::filesystem::path& folder, bool recursive);

// Each given text to the size of what it names (links followed), 0 when that cannot be read; a
// text given twice yields one key.
Json inspect_files(const std::vector<std::string>& paths);

// The launch arguments after the program's own path that name an existing regular file (links
// followed) and end, lower-cased, with ".pdf"; as given, in order. Arguments that are not valid
// UTF-8 are left out: the page could not name them back.
std::vector<std::string> startup_files(const std::vector<std::string>& arguments);

}  // namespace tarnwick::backend::detail
