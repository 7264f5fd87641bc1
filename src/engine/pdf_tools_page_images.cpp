// Page count, previews and the export of scanned pages: read-only looks at a PDF's pages, each
// seen through its largest directly decodable image.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/dictionary_entries.h"
#include "detail/document.h"
#include "detail/image_qualification.h"
#include "detail/qpdf_support.h"
#include "engine/image_codec.h"
#include "engine/pdf_tools.h"

namespace tarnwick::pdf_tools {
namespace {

using engine::detail::Use;

constexpr size_t kMaximumPreviews = 200;
constexpr image_codec::ImageSize kPreviewBox{220, 280};
constexpr uint32_t kDefaultWidth = 595, kDefaultHeight = 842;
constexpr int kMaximumNameCounter = 9999;
constexpr const char* kNoFreeImageName = "Could not find an available image output name";

int64_t saturating_area(long long width, long long height) {
  int64_t area = 0;
  if (!__builtin_mul_overflow(int64_t{width}, int64_t{height}, &area)) return area;
  return (width < 0) != (height < 0) ? std::numeric_limits<int64_t>::min()
                                     : std::numeric_limits<int64_t>::max();
}

// What finding a page's largest image reads: the document, and its stored text for the order
// of entries when two images tie.
struct PageImages {
  QPDF& pdf;
  engine::detail::StoredText text;
};

// The image with the largest Width x Height among those the page's own resources list (the
// one written last in the "XObject" dictionary on a tie), or nothing when the listing fails:
// every entry, also a null one or a reference to a missing object, must name a stream.
std::optional<QPDFObjectHandle> largest_listed_image(PageImages& images, QPDFObjectHandle page) {
  if (!page.isDictionary()) return std::nullopt;
  QPDFObjectHandle resources = page.getKey("/Resources");
  if (!resources.isDictionary()) return std::nullopt;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return std::nullopt;
  std::map<std::string, QPDFObjectHandle> largest;  // by name: the images of the largest area
  int64_t largest_area = 0;
  for (auto& [name, xobject] : xobjects.getDictAsMap()) {
    if (!xobject.isStream()) return std::nullopt;
    QPDFObjectHandle dict = xobject.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Image") continue;
    QPDFObjectHandle width = dict.getKey("/Width"), height = dict.getKey("/Height");
    if (!width.isInteger() || !height.isInteger()) return std::nullopt;
    const int64_t area = saturating_area(width.getIntValue(), height.getIntValue());
    if (largest.empty() || area > largest_area) {
      largest.clear();
      largest_area = area;
    }
    if (area == largest_area) largest.emplace(name, xobject);
  }
  if (largest.size() < 2) {
    return largest.empty() ? std::nullopt : std::optional(largest.begin()->second);
  }
  const std::vector<std::string> order =
      engine::detail::keys_in_stored_order(images.pdf, images.text, xobjects, {resources, page});
  for (auto name = order.rbegin(); name != order.rend(); ++name) {
    if (auto tied = largest.find(*name); tied != largest.end()) return tied->second;
  }
  return largest.rbegin()->second;
}

// The page's largest image decoded, when it qualifies; smaller images are not tried.
std::optional<engine::detail::DecodedImage> largest_image(
    PageImages& images, QPDFObjectHandle page, const engine::detail::NeededSize& needed) {
  try {
    auto image = largest_listed_image(images, page);
    if (!image) return std::nullopt;
    return engine::detail::decode_supported_image(*image, needed);
  } catch (...) {
    return std::nullopt;
  }
}

uint32_t side_points(double from, double to) {
  const double side = std::trunc(std::abs(to - from));
  return static_cast<uint32_t>(std::clamp(side, 0.0, 4294967295.0));
}

// The page's own MediaBox when it is an array with exactly four numbers among its elements.
std::pair<uint32_t, uint32_t> page_size(QPDFObjectHandle page) {
  try {
    if (!page.isDictionary()) return {kDefaultWidth, kDefaultHeight};
    QPDFObjectHandle box = page.getKey("/MediaBox");
    if (box.isIndirect() || !box.isArray()) return {kDefaultWidth, kDefaultHeight};
    std::vector<double> numbers;
    for (QPDFObjectHandle item : box.aitems()) {
      if (!item.isIndirect() && (item.isInteger() || item.isReal())) {
        numbers.push_back(item.getNumericValue());
      }
    }
    if (numbers.size() != 4) return {kDefaultWidth, kDefaultHeight};
    return {side_points(numbers[0], numbers[2]), side_points(numbers[1], numbers[3])};
  } catch (...) {
    return {kDefaultWidth, kDefaultHeight};
  }
}

std::optional<std::string> preview_data_url(PageImages& images, QPDFObjectHandle page) {
  // A JPEG is decoded at the smallest DCT scale that still covers the preview.
  auto decoded = largest_image(images, page, [](image_codec::ImageSize full) {
    return std::optional(image_codec::fit_size(full, kPreviewBox));
  });
  if (!decoded) return std::nullopt;
  const image_codec::ImageSize fitted = image_codec::fit_size(decoded->full_size, kPreviewBox);
  auto png = image_codec::encode_png(image_codec::resize_area(decoded->image, fitted));
  if (!png) return std::nullopt;
  return "data:image/png;base64," + image_codec::base64(*png);
}

std::string export_stem(const std::filesystem::path& input) {
  const auto stem = base::file_stem(input);
  return stem && base::is_valid_utf8(*stem) ? *stem : "document";
}

// The names of page `page`'s image: "{stem}-page-{n}.png", then "{stem}-page-{n}-{counter}.png".
base::NameSeries page_names(const std::filesystem::path& folder, const std::string& stem,
                            size_t page) {
  return base::numbered_series(
      folder / fmt::format("{}-page-{}.png", stem, page),
      [=](int n) { return folder / fmt::format("{}-page-{}-{}.png", stem, page, n); },
      kMaximumNameCounter);
}

// Writes the PNG bytes beside the page's names and gives the file the first of them that is
// free once it is complete: an existing file, or a link planted under a name, is never written
// through or replaced.
Result<std::filesystem::path> write_png(const base::NameSeries& names,
                                        const std::vector<uint8_t>& png) {
  auto file = base::PendingOutput::create_for_free_name(*names(0));
  if (!file) return fail(file.error().with_code(ErrorCode::image_error));
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (auto written = file->write(bytes); !written)
    return fail(written.error().with_code(ErrorCode::image_error));
  return file->commit_first_free(names, kNoFreeImageName);
}

void remove_all(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) base::remove_quietly(path);
}

}  // namespace

Result<size_t> page_count(const std::filesystem::path& input, const Password& password) {
  auto document = engine::detail::load_with_password(input, password, Use::reading);
  if (!document) return fail(document.error());
  return engine::detail::pages_in_order(*document->pdf).size();
}

Result<std::vector<PagePreview>> page_previews(const std::filesystem::path& input,
                                               const Password& password, size_t limit) {
  auto document = engine::detail::load_with_password(input, password, Use::reading);
  if (!document) return fail(document.error());
  limit = std::clamp<size_t>(limit, 1, kMaximumPreviews);
  const std::vector<QPDFObjectHandle> pages = engine::detail::pages_in_order(*document->pdf);
  PageImages images{*document->pdf, {.file = engine::detail::parsed_bytes(*document)}};
  std::vector<PagePreview> previews;
  for (size_t i = 0; i < pages.size() && i < limit; ++i) {
    const auto [width, height] = page_size(pages[i]);
    previews.push_back(
        {static_cast<uint32_t>(i + 1), width, height, preview_data_url(images, pages[i])});
  }
  return previews;
}

Result<std::vector<std::filesystem::path>> export_scanned_pages(
    const std::filesystem::path& input, const std::filesystem::path& output_folder,
    const Password& password) {
  auto document = engine::detail::load_with_password(input, password);
  if (!document) return fail(document.error());
  if (auto created = base::create_folder_all(output_folder); !created) {
    return fail(created.error());
  }
  const std::string stem = export_stem(input);
  const std::vector<QPDFObjectHandle> pages = engine::detail::pages_in_order(*document->pdf);
  // The last page has the longest name: one too long for the folder fails before any decoding.
  if (!pages.empty()) {
    if (auto fits = base::check_name_length(*page_names(output_folder, stem, pages.size())(0));
        !fits) {
      return fail(fits.error());
    }
  }
  PageImages images{*document->pdf, {.file = engine::detail::parsed_bytes(*document)}};
  std::vector<std::filesystem::path> written;
  for (size_t i = 0; i < pages.size(); ++i) {
    auto decoded = largest_image(images, pages[i], {});
    if (!decoded) continue;
    const base::NameSeries names = page_names(output_folder, stem, i + 1);
    if (auto ready = base::check_free_name(names, kNoFreeImageName); !ready) {
      return fail(ready.error());
    }
    auto png = image_codec::encode_png(decoded->image);
    decoded.reset();
    auto path =
        png ? write_png(names, *png)
            : Result<std::filesystem::path>(fail(png.error().with_code(ErrorCode::image_error)));
    if (!path) {
      remove_all(written);
      return fail(path.error());
    }
    written.push_back(*path);
  }
  if (written.empty()) {
    return fail(ErrorCode::unsupported_pages,
                "No directly extractable scanned page images were found");
  }
  return written;
}

}  // namespace tarnwick::pdf_tools
