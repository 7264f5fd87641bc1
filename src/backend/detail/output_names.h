// Output names of the commands that write into a user's folder, and the component-wise path
// prefix test that mirrors sub-folders and forms relative paths.
// Thread-safe; nothing is reserved: a name found free may be taken by another writer before
// the caller writes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::backend::detail {

// The first free path in `folder` for `name` (free: nothing stands there, not even a link,
// dangling or not, since an output is never written through one): `folder / name` itself, then
// "{stem}-{n}.{ext}" for n = 2..9999 directly in `folder`, then "{stem}-new.{ext}" without a test.
// Stem and extension come from the last component of `name` (a leading dot starts no extension);
// "output" and "pdf" stand in when either is missing or not valid UTF-8. Never fails, creates
// nothing.
std::filesystem::path unique_named_output(const std::filesystem::path& folder,
                                          std::string_view name);

// The stem that the tool commands name their outputs after: the last component of `input`
// without its last extension, or "document" when there is no last component or the stem is
// not valid UTF-8.
std::string output_stem(const std::filesystem::path& input);

// The error text of a command whose numbered series of output names is taken to its end.
inline constexpr const char* kNoFreeOutputName = "Could not find an available output file name";

}  // namespace tarnwick::backend::detail
