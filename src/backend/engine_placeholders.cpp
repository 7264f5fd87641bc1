// TEMPORARY: engine operations whose implementations are still being written elsewhere, so
// that the backend links meanwhile. Each is deleted as soon as its real implementation is
// merged; this file must not survive that.
#include "engine/pdf_compress.h"
#include "engine/pdf_tools.h"

namespace pdf_compress {

Result<ImageCompressionStats> compress_pdf_images_with_options(const std::filesystem::path&,
                                                               const std::filesystem::path&,
                                                               AdvancedCompressionSettings,
                                                               const CancelFlag&, const Password&,
                                                               bool) {
  return fail("not built yet");
}

Result<ImageCompressionStats> compress_to_target_size(const std::filesystem::path&,
                                                      const std::filesystem::path&, uint64_t,
                                                      const Password&, bool) {
  return fail("not built yet");
}

}  // namespace pdf_compress

namespace pdf_tools {

Status select_pages_with_rotations(const std::filesystem::path&, const std::filesystem::path&,
                                   const std::vector<uint32_t>&, const std::map<uint32_t, int32_t>&,
                                   const Password&) {
  return fail("not built yet");
}

Result<std::vector<std::filesystem::path>> split(const std::filesystem::path&,
                                                 const std::filesystem::path&,
                                                 const std::vector<std::vector<uint32_t>>&,
                                                 const Password&) {
  return fail("not built yet");
}

Status merge(const std::vector<std::filesystem::path>&, const std::filesystem::path&,
             const std::vector<Password>&) {
  return fail("not built yet");
}

Status add_page_numbers(const std::filesystem::path&, const std::filesystem::path&,
                        const Password&) {
  return fail("not built yet");
}

Status add_text_watermark(const std::filesystem::path&, const std::filesystem::path&,
                          const std::string&, const Password&) {
  return fail("not built yet");
}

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
