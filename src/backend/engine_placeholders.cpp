// TEMPORARY: engine operations whose implementations are still being written elsewhere, so
// that the backend links meanwhile. Each is deleted as soon as its real implementation is
// merged; this file must not survive that.
#include "engine/pdf_tools.h"

namespace pdf_tools {

Status images_to_pdf(const std::vector<std::filesystem::path>&, const std::filesystem::path&) {
  return fail("not built yet");
}

Result<size_t> page_count(const std::filesystem::path&, const Password&) {
  return fail("not built yet");
}

Result<std::vector<PagePreview>> page_previews(const std::filesystem::path&, const Password&,
                                               size_t) {
  return fail("not built yet");
}

Result<std::vector<std::filesystem::path>> export_scanned_pages(const std::filesystem::path&,
                                                                const std::filesystem::path&,
                                                                const Password&) {
  return fail("not built yet");
}

}  // namespace pdf_tools
