// The strict read-back of a written PDF, spread over several readers of the same bytes.
//
// A document's objects are independent pieces of the file: each is found through the
// cross-reference table and parsed on its own (an object inside an object stream together with
// its neighbours there). Several readers over the same immutable bytes can therefore each
// resolve a share of the objects, on separate threads, and together they see every warning
// and every failure that one reader resolving everything would see.
//
// Engine-internal. Each call has its own readers; calls may run at the same time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace tarnwick::engine::detail {

// Objects per share: a document of fewer than twice this many is checked by one reader on the
// calling thread. Measured: from about 600 objects on, shares halve the check (four shares of
// a 1200-object document take a little over half the time of one reader, fresh memory or
// not); below that, opening another reader and starting a thread cost what they save.
inline constexpr size_t kObjectsPerCheckShare = 300;

// Parses `bytes` (which begin with "%PDF-") without repairing anything and resolves every
// object of its cross-reference table. A document with at least 2 * `objects_per_share`
// objects is split, in ascending object number, into up to kMaxThreadsPerCall shares of about
// equal count, each resolved by a reader of its own (see parallel_tasks.h); the outcome does
// not depend on the split. An encrypted document that the empty password does not open passes
// after its cross-reference table has been read.
// Returns the number of pages the checked file's page tree lists (pages_in_order), or none for
// an encrypted document that was checked no further.
// Error: the reader's description of the first failure a single reader would report: a failure
// to open the file; else the exception that ends the resolution of the lowest-numbered object
// that throws; else the first warning (any warning fails the check).
Result<std::optional<size_t>> check_strictly(std::shared_ptr<const std::string> bytes,
                                             size_t objects_per_share = kObjectsPerCheckShare);

}  // namespace tarnwick::engine::detail
