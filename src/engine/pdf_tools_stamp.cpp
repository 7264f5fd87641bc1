// Page numbers and the text watermark: one shared procedure that gives every page the stamp
// font and appends one content stream drawn after the page's own content.
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"
#include "detail/content_stream.h"
#include "detail/document.h"
#include "detail/page_content.h"
#include "detail/qpdf_support.h"
#include "detail/stamp_placement.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

using QOH = QPDFObjectHandle;
using engine::detail::Box;
using engine::detail::coordinate;
using engine::detail::LiteralString;
using engine::detail::Name;
using engine::detail::Operation;

constexpr size_t kLongestWatermark = 120;
constexpr int kMaximumChainLength = 256;

struct StampStyle {
  const char* base_font;
  const char* resource_name;
  // The operations for page `number` of `count`, placed in the page's visible box (none when
  // the page has no usable box: the stamp then takes the page's origin as 0, 0).
  std::function<std::vector<Operation>(size_t number, size_t count, const std::optional<Box>& box)>
      operations;
};

// The page's resources as a reader finds them (its own entry, else the nearest one up the
// "Parent" chain), copied so that the page gets a dictionary of its own; a new empty one when
// there is none or the chain breaks before one is found.
QOH resources_copy(QOH page) {
  std::set<QPDFObjGen> visited;
  QOH node = page;
  for (int step = 0; step < kMaximumChainLength && node.isDictionary(); ++step) {
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
    if (node.hasKey("/Resources")) {
      QOH resources = node.getKey("/Resources");
      return resources.isDictionary() ? resources.shallowCopy() : QOH::newDictionary();
    }
    node = node.getKey("/Parent");
  }
  return QOH::newDictionary();
}

QOH fonts_copy(QOH resources) {
  QOH fonts = resources.getKey("/Font");
  return fonts.isDictionary() ? fonts.shallowCopy() : QOH::newDictionary();
}

// The small streams that put a page's own content between "q" and "Q", one per count and
// shared by every page of the run that needs them (counts are at most
// engine::detail::kDeepestWrapper, so these stay a few MiB whatever the pages claim).
class StateWrappers {
 public:
  explicit StateWrappers(QPDF& pdf) : pdf_(pdf) {}

  QOH opening(int count) { return stream(openings_, count, "q\n", ""); }
  QOH closing(int count) { return stream(closings_, count, "Q\n", "\n"); }

 private:
  QOH stream(std::map<int, QOH>& made, int count, std::string_view op, std::string_view lead) {
    auto found = made.find(count);
    if (found != made.end()) return found->second;
    std::string bytes(lead);
    for (int i = 0; i < count; ++i) bytes += op;
    return made.emplace(count, pdf_.newStream(bytes)).first->second;
  }

  QPDF& pdf_;
  std::map<int, QOH> openings_;
  std::map<int, QOH> closings_;
};

void stamp_page(QPDF& pdf, QOH page, QOH font, const StampStyle& style,
                std::vector<Operation> operations, engine::detail::ContentReader& content,
                StateWrappers& wrappers) {
  QOH resources = resources_copy(page);
  QOH fonts = fonts_copy(resources);
  fonts.replaceKey(std::string("/") + style.resource_name, font);
  resources.replaceKey("/Font", fonts);

  // A page whose drawing leaves a transformation, clip or text state in force would carry the
  // stamp along with it (mirrored, scaled, clipped or off the page), so such content is wrapped
  // in "q" ... "Q".
  const engine::detail::StateRepair repair = content.state_repair(page);
  page.replaceKey("/Resources", resources);
  QOH contents = engine::detail::contents_as_array(page);
  if (repair.needed()) {
    contents.insertItem(0, wrappers.opening(repair.opening));
    contents.appendItem(wrappers.closing(repair.closing));
  }
  contents.appendItem(pdf.newStream(engine::detail::encode_operations(operations)));
  page.replaceKey("/Contents", contents);
}

void stamp_document(QPDF& pdf, const StampStyle& style) {
  QOH font = pdf.makeIndirectObject(QOH::newDictionary());
  font.replaceKey("/Type", QOH::newName("/Font"));
  font.replaceKey("/Subtype", QOH::newName("/Type1"));
  font.replaceKey("/BaseFont", QOH::newName(std::string("/") + style.base_font));
  const std::vector<QOH> pages = engine::detail::pages_in_order(pdf);
  engine::detail::ContentReader content(engine::detail::kContentReadBudget);
  StateWrappers wrappers(pdf);
  // A page object listed several times is one page shown several times: it is stamped once,
  // with the number of its first place. Stamping it at every place would pile the numbers on
  // top of each other, and each stamp would read all the earlier ones again (a tree listing
  // one page 20000 times took minutes).
  std::set<QPDFObjGen> stamped;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].isIndirect() && !stamped.insert(pages[i].getObjGen()).second) continue;
    const std::optional<Box> box = engine::detail::visible_box(pages[i]);
    stamp_page(pdf, pages[i], font, style, style.operations(i + 1, pages.size(), box), content,
               wrappers);
  }
}

Status stamp_every_page(const std::filesystem::path& input, const std::filesystem::path& output,
                        const Password& password, const StampStyle& style) {
  auto document = engine::detail::load_with_password(input, password);
  if (!document) return fail(document.error());
  auto stamped = engine::detail::guarded([&] { stamp_document(*document->pdf, style); });
  if (!stamped) return stamped;
  return engine::detail::verified_save(std::move(*document), output);
}

std::vector<Operation> page_number_operations(size_t number, size_t count,
                                              const std::optional<Box>& box) {
  const double x0 = box ? box->x0 : 0;
  const double y0 = box ? box->y0 : 0;
  return {
      {{}, "BT"},
      {{Name{"TarnwickFont"}, int64_t{9}}, "Tf"},
      {{0.35f, 0.35f, 0.35f}, "rg"},
      {{coordinate(x0 + 36), coordinate(y0 + 22)}, "Td"},
      {{LiteralString{fmt::format("{} / {}", number, count)}}, "Tj"},
      {{}, "ET"},
  };
}

std::vector<Operation> watermark_operations(const std::string& text,
                                            const std::optional<Box>& box) {
  engine::detail::WatermarkPlace place{44, 150, 300};
  if (box) place = engine::detail::place_watermark(*box, text);
  return {
      {{}, "q"},
      {{}, "BT"},
      {{Name{"TarnwickWatermark"}, coordinate(place.size)}, "Tf"},
      {{0.72f, 0.72f, 0.72f}, "rg"},
      {{0.707f, 0.707f, -0.707f, 0.707f, coordinate(place.x), coordinate(place.y)}, "Tm"},
      {{LiteralString{text}}, "Tj"},
      {{}, "ET"},
      {{}, "Q"},
  };
}

// The watermark with white space trimmed from both ends, when it is 1 to 120 ASCII bytes
// (control characters included).
std::optional<std::string> watermark_text(const std::string& text) {
  const std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty() || trimmed.size() > kLongestWatermark) return std::nullopt;
  for (char c : trimmed) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace

Status add_page_numbers(const std::filesystem::path& input, const std::filesystem::path& output,
                        const Password& password) {
  return stamp_every_page(input, output, password,
                          {"Helvetica", "TarnwickFont", page_number_operations});
}

Status add_text_watermark(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::string& text, const Password& password) {
  const auto checked = watermark_text(text);
  if (!checked)
    return fail(ErrorCode::invalid_watermark, "Watermark must contain 1-120 ASCII characters");
  return stamp_every_page(
      input, output, password,
      {"Helvetica-Bold", "TarnwickWatermark", [&](size_t, size_t, const std::optional<Box>& box) {
         return watermark_operations(*checked, box);
       }});
}

}  // namespace tarnwick::pdf_tools
