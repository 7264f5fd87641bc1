#include "detail/strict_parse.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "detail/parallel_tasks.h"
#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

// A reader that repairs nothing and has read only the cross-reference table; null for a file
// that the empty password does not open. Throws qpdf's exceptions.
std::shared_ptr<QPDF> open_strict(std::shared_ptr<const std::string> bytes) {
  return parse_memory(std::move(bytes), "", Recovery::strict, Resolve::on_use).pdf;
}

// What one share saw. A thrown failure outranks any warning, as it does for a single reader,
// whose resolution it ends before the warnings are looked at.
struct ShareOutcome {
  std::optional<Error> thrown;
  std::optional<Error> first_warning;
  size_t pages = 0;  // counted by the first share only
};

// Resolves the share's objects in ascending order with `reader` (opened here when null), counts
// the pages when asked to, and disposes of the reader on this thread, so that the shares'
// teardowns also run side by side.
void check_share(std::shared_ptr<QPDF> reader, const std::shared_ptr<const std::string>& bytes,
                 const std::vector<QPDFObjGen>& objects, bool count_pages, ShareOutcome& outcome) {
  const AllocationWatch allocations;
  try {
    if (!reader) reader = open_strict(bytes);
    if (!reader) return;  // cannot happen: the first reader opened the same bytes
    for (const QPDFObjGen& id : objects) reader->getObject(id).getTypeCode();
    // qpdf reports a failed allocation while resolving as a warning about that object.
    allocations.throw_if_failed();
  } catch (...) {
    outcome.thrown = current_exception_error();
  }
  if (reader && reader->anyWarnings()) {
    outcome.first_warning = reader_error(reader->getWarnings().front());
  }
  // Only now: the walk reads pages of other shares, whose warnings are theirs to report.
  if (count_pages && reader && !outcome.thrown && !outcome.first_warning) {
    outcome.pages = pages_in_order(*reader).size();
  }
  reader.reset();
}

Result<std::optional<size_t>> first_failure(const std::vector<ShareOutcome>& outcomes) {
  for (const ShareOutcome& outcome : outcomes) {
    if (outcome.thrown) return fail(*outcome.thrown);
  }
  for (const ShareOutcome& outcome : outcomes) {
    if (outcome.first_warning) return fail(*outcome.first_warning);
  }
  return outcomes.front().pages;
}

std::vector<std::vector<QPDFObjGen>> split_into_shares(QPDF& reader, size_t objects_per_share) {
  std::vector<QPDFObjGen> objects;
  for (const auto& [id, entry] : reader.getXRefTable()) objects.push_back(id);
  const size_t count = std::clamp<size_t>(objects.size() / std::max<size_t>(objects_per_share, 1),
                                          1, kMaxThreadsPerCall);
  std::vector<std::vector<QPDFObjGen>> shares(count);
  for (size_t i = 0; i < count; ++i) {
    shares[i].assign(objects.begin() + static_cast<ptrdiff_t>(i * objects.size() / count),
                     objects.begin() + static_cast<ptrdiff_t>((i + 1) * objects.size() / count));
  }
  return shares;
}

}  // namespace

Result<std::optional<size_t>> check_strictly(std::shared_ptr<const std::string> bytes,
                                             size_t objects_per_share) {
  std::shared_ptr<QPDF> first;
  if (auto opened = guarded([&] { first = open_strict(bytes); }); !opened) {
    return fail(opened.error());
  }
  // Encrypted with a password other than the empty one: checked no further.
  if (!first) return std::optional<size_t>();
  auto shares = guarded([&] { return split_into_shares(*first, objects_per_share); });
  if (!shares) return fail(shares.error());
  if (shares->size() == 1) {
    return guarded([&] {
      resolve_all_objects(*first, Recovery::strict);
      // The walk resolves nothing new, so it cannot add a warning the check has not seen.
      return std::optional<size_t>(pages_in_order(*first).size());
    });
  }

  std::vector<ShareOutcome> outcomes(shares->size());
  auto ran = run_tasks(shares->size(), [&](size_t i) {
    check_share(i == 0 ? std::move(first) : nullptr, bytes, (*shares)[i], i == 0, outcomes[i]);
  });
  if (!ran) return fail(ran.error());
  return first_failure(outcomes);
}

}  // namespace tarnwick::engine::detail
