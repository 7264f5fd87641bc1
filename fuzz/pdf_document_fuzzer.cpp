// A PDF file through the engine's read paths: loading and the password rule, the privacy
// counts, the drawn-size walk over every page, the stamp's scan of every page's content and
// the page previews (each page's largest image decoded and fitted).
#include <cstddef>
#include <cstdint>

#include "base/files.h"
#include "detail/document.h"
#include "detail/drawn_sizes.h"
#include "detail/page_content.h"
#include "detail/qpdf_support.h"
#include "engine/pdf_tools.h"
#include "fuzz_support.h"

namespace tarnwick {
namespace {

void walk_pages(const engine::detail::Document& document) {
  if (!document.pdf) return;
  engine::detail::collect_document_drawn_sizes(*document.pdf);
  engine::detail::ContentReader content(engine::detail::kContentReadBudget);
  for (QPDFObjectHandle page : engine::detail::pages_in_order(*document.pdf)) {
    // The stamp reads the page's content only through this guard as well.
    (void)engine::detail::guarded([&] { return content.state_repair(page).opening; });
  }
}

}  // namespace
}  // namespace tarnwick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  const std::filesystem::path input = fuzz::scratch_folder() / "input.pdf";
  if (!base::write_file(input, fuzz::text_of(data, size))) return 0;

  (void)pdf_tools::analyze(input, std::nullopt);
  if (auto document = engine::detail::load_with_password(input, std::nullopt))
    walk_pages(*document);
  // An encrypted input is also opened with a password, as a user would try one.
  if (auto document = engine::detail::load_with_password(input, std::string("fuzz")))
    walk_pages(*document);
  (void)pdf_tools::page_previews(input, std::nullopt, 200);
  return 0;
}
