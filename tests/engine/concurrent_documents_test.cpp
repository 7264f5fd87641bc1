// Several threads open, rewrite and save documents at once, as the batch's workers do, while
// each call spreads its own parsing over helper threads (large documents are read back in
// shares, a merge opens its inputs side by side). Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "detail/strict_parse.h"
#include "engine/pdf_tools.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

size_t page_count(const fs::path& pdf) {
  return QPDFPageDocumentHelper(*fixtures::read(pdf)).getAllPages().size();
}

TEST(ConcurrentDocumentsTest, WorkersLoadAndSaveLargeDocumentsAtOnce) {
  fixtures::TempFolder folder;
  // Three objects a page: enough for the read-back to be split into shares.
  constexpr int kPages = static_cast<int>(engine::detail::kObjectsPerCheckShare);
  const fs::path large =
      fixtures::write(*fixtures::document(kPages), folder / "large.pdf", {.xref_stream = true});
  const fs::path small = fixtures::write(*fixtures::document(3), folder / "small.pdf");
  const fs::path locked =
      fixtures::write(*fixtures::document(2), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_128, .user_password = "pw"});

  constexpr int kWorkers = 4;
  std::vector<Status> selected(kWorkers);
  std::vector<Status> merged(kWorkers);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&, worker] {
      const std::string name = std::to_string(worker);
      selected[worker] = pdf_tools::select_pages_with_rotations(
          large, folder / ("selected-" + name + ".pdf"), {1, 3, 2}, {{2, 90}}, std::nullopt);
      merged[worker] =
          pdf_tools::merge({small, large, locked, small}, folder / ("merged-" + name + ".pdf"),
                           {std::nullopt, std::nullopt, "pw"});
    });
  }
  for (std::thread& worker : workers) worker.join();

  for (int worker = 0; worker < kWorkers; ++worker) {
    const std::string name = std::to_string(worker);
    ASSERT_TRUE(selected[worker].has_value()) << selected[worker].error().text();
    ASSERT_TRUE(merged[worker].has_value()) << merged[worker].error().text();
    EXPECT_EQ(page_count(folder / ("selected-" + name + ".pdf")), 3u);
    EXPECT_EQ(page_count(folder / ("merged-" + name + ".pdf")), size_t{kPages} + 3 + 2 + 3);
  }
}

}  // namespace
}  // namespace tarnwick
