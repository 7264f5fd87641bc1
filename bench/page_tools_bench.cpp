// Drives the page tools directly, one job per run, for the page-tools benchmark suite:
//   page_tools_bench merge OUTPUT INPUT...
//   page_tools_bench select INPUT OUTPUT FIRST-LAST[,PAGE...]
//   page_tools_bench number INPUT OUTPUT
//   page_tools_bench count INPUT                 prints the page count
//   page_tools_bench split INPUT FOLDER          one part per page, as the split screen does
// Prints the error text and exits with 1 when the tool fails.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator.h"
#include "base/helper_pool.h"
#include "engine/pdf_tools.h"

namespace tarnwick {
namespace {

// "1-3,7" as 1, 2, 3, 7.
std::vector<uint32_t> page_list(std::string_view text) {
  std::vector<uint32_t> pages;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    uint32_t first = 0;
    uint32_t last = 0;
    std::from_chars(item.data(), item.data() + item.size(), first);
    last = first;
    if (dash != std::string_view::npos) {
      std::from_chars(item.data() + dash + 1, item.data() + item.size(), last);
    }
    for (uint32_t page = first; page <= last && page != 0; ++page) pages.push_back(page);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return pages;
}

Status run(const std::vector<std::string>& args) {
  const std::string& job = args[0];
  if (job == "merge" && args.size() >= 4) {
    std::vector<std::filesystem::path> inputs(args.begin() + 2, args.end());
    return pdf_tools::merge(inputs, args[1], {});
  }
  if (job == "select" && args.size() == 4) {
    return pdf_tools::select_pages_with_rotations(args[1], args[2], page_list(args[3]), {},
                                                  std::nullopt);
  }
  if (job == "number" && args.size() == 3) {
    return pdf_tools::add_page_numbers(args[1], args[2], std::nullopt);
  }
  if (job == "count" && args.size() == 2) {
    auto count = pdf_tools::page_count(args[1], std::nullopt);
    if (!count) return fail(count.error());
    std::cout << *count << '\n';
    return {};
  }
  if (job == "split" && args.size() == 3) {
    auto count = pdf_tools::page_count(args[1], std::nullopt);
    if (!count) return fail(count.error());
    std::vector<std::vector<uint32_t>> ranges;
    for (uint32_t page = 1; page <= *count; ++page) ranges.push_back({page});
    auto parts = pdf_tools::split(args[1], args[2], ranges, std::nullopt);
    if (!parts) return fail(parts.error());
    return {};
  }
  return fail("usage: page_tools_bench merge|select|number|count|split ...");
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) args.emplace_back();
  auto done = run(args);
  if (done) return 0;
  std::cerr << done.error().text() << '\n';
  return 1;
}
