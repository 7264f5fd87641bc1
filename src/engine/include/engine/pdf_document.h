// Reading PDF files: passwords as callers pass them, and the strict read-back check of every
// written PDF. (The engine's own opening of documents, on the object model, is internal.)
// Functions keep no state and may run on separate threads at the same time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace tarnwick::pdf_document {

// A password as callers pass it: it counts only when present and not empty.
using Password = std::optional<std::string>;

// Whether `password` counts: present and not empty.
bool is_given(const Password& password);

// Parses `bytes` strictly: nothing is repaired, every object is parsed and any warning is a
// failure. A document that is encrypted with a password it does not know passes once its
// cross-reference table has been read. A large document is parsed in shares on several threads
// at once (the call returns when all are done); the outcome is the one a single reader gives.
// Error: the reader's description of the first failure ("IO error: ..." is never produced).
Status parse_check(std::shared_ptr<const std::string> bytes);

// Reads the file at `path` whole and checks it with parse_check: the read-back check of every
// written PDF. Errors: "IO error: {system error text}"; the reader's description.
Status parse_check_file(const std::filesystem::path& path);

}  // namespace tarnwick::pdf_document
