// Content-stream bytes through the two readers of page content: the drawn-size walk (with
// resources that name an image and forms, one of which draws itself) and the stamp's scan for
// graphics state the content leaves behind.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "detail/drawn_sizes.h"
#include "detail/page_content.h"
#include "fuzz_support.h"

namespace tarnwick {
namespace {

struct Resources {
  std::shared_ptr<QPDF> pdf = QPDF::create();
  QPDFObjectHandle dictionary;

  Resources() {
    pdf->emptyPDF();
    QPDFObjectHandle image = pdf->newStream(std::string(12, '\x80'));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
    form_resources.replaceKey("/XObject", xobjects);
    const auto form = [&](const std::string& content, const std::string& matrix) {
      QPDFObjectHandle made = pdf->newStream(content);
      made.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
      made.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse(matrix));
      made.getDict().replaceKey("/Resources", form_resources);
      return made;
    };
    xobjects.replaceKey("/Fm0", form("q 2 0 0 3 0 0 cm /Im0 Do Q /Fm0 Do", "[0.5 0 0 0.5 1 1]"));
    xobjects.replaceKey("/Fm1", form("/Fm0 Do 4 0 0 4 0 0 cm /Im0 Do /Fm1 Do", "[1 0 0 1 0 0]"));
    dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/XObject", xobjects);
  }
};

}  // namespace
}  // namespace tarnwick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  static Resources resources;
  const std::string_view content = fuzz::text_of(data, size);

  (void)engine::detail::state_repair_for_content(content);

  engine::detail::DrawnSizeMap sizes;
  engine::detail::FormPathSet forms;
  engine::detail::collect_drawn_sizes(*resources.pdf, content, resources.dictionary,
                                      engine::detail::Matrix{}, sizes, forms, 0);
  return 0;
}
