// What poppler and qpdf see in a written PDF: page count, sizes, rotation, text and its place.
// The page-tool tests check their outputs with these tools rather than with our own reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick::page_checks {

struct PageShape {
  double width = 0;
  double height = 0;
  int rotation = 0;
};

inline std::string pdfinfo(const std::filesystem::path& pdf, int last_page) {
  auto run = fixtures::run_program("/usr/bin/pdfinfo",
                                   {"-f", "1", "-l", std::to_string(last_page), pdf.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

inline int page_count(const std::filesystem::path& pdf) {
  std::smatch match;
  const std::string info = pdfinfo(pdf, 1);
  if (!std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))"))) return -1;
  return std::stoi(match[1]);
}

// Size and rotation of every page, as pdfinfo reports them.
inline std::vector<PageShape> page_shapes(const std::filesystem::path& pdf) {
  const int count = page_count(pdf);
  const std::string info = pdfinfo(pdf, count);
  std::vector<PageShape> shapes(static_cast<size_t>(std::max(count, 0)));
  const std::regex size(R"(Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+))");
  const std::regex rotation(R"(Page\s+(\d+) rot:\s+(\d+))");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator();
       ++it) {
    auto& shape = shapes.at(std::stoul((*it)[1]) - 1);
    shape.width = std::stod((*it)[2]);
    shape.height = std::stod((*it)[3]);
  }
  for (auto it = std::sregex_iterator(info.begin(), info.end(), rotation);
       it != std::sregex_iterator(); ++it) {
    shapes.at(std::stoul((*it)[1]) - 1).rotation = std::stoi((*it)[2]);
  }
  return shapes;
}

// The text of one page; `raw` keeps content-stream order (a rotated watermark then comes out
// one group of letters per line at the end of the page's text).
inline std::string page_text(const std::filesystem::path& pdf, int page, bool raw = false) {
  std::vector<std::string> args = {"-f", std::to_string(page), "-l", std::to_string(page)};
  if (raw) args.push_back("-raw");
  args.push_back(pdf.string());
  args.push_back("-");
  auto run = fixtures::run_program("/usr/bin/pdftotext", args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

inline std::string without_white_space(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  }
  return out;
}

// Where a word lies on a page, in poppler's top-down coordinates.
struct WordBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

inline std::optional<WordBox> word_box(const std::filesystem::path& pdf, int page,
                                       const std::string& word) {
  auto run = fixtures::run_program("/usr/bin/pdftotext", {"-bbox", "-f", std::to_string(page), "-l",
                                                          std::to_string(page), pdf.string(), "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::regex pattern(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[5] == word) {
      return WordBox{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4])};
    }
  }
  return std::nullopt;
}

// True when pdftoppm renders every page without complaint.
inline bool renders_cleanly(const std::filesystem::path& pdf) {
  fixtures::TempFolder images;
  auto run = fixtures::run_program("/usr/bin/pdftoppm",
                                   {"-r", "12", "-png", pdf.string(), (images / "page").string()});
  const auto made = std::distance(std::filesystem::directory_iterator(images.path()),
                                  std::filesystem::directory_iterator());
  EXPECT_EQ(run.err, "") << pdf;
  return run.status == 0 && run.err.empty() && made == page_count(pdf);
}

// The marks pdftoppm draws on one page's crop box, as a viewer shows it, rendered in grey: the
// pixels darker than 230 and their bounds, in points from the rendering's lower left corner.
struct Ink {
  size_t pixels = 0;
  double left = 0, bottom = 0, right = 0, top = 0;
  bool touches_edge = false;
};

inline Ink ink(const std::filesystem::path& pdf, int page, int dpi) {
  fixtures::TempFolder images;
  const std::string number = std::to_string(page);
  auto run = fixtures::run_program(
      "/usr/bin/pdftoppm", {"-f", number, "-l", number, "-r", std::to_string(dpi), "-gray",
                            "-cropbox", "-singlefile", pdf.string(), (images / "page").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream file(images / "page.pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  file >> magic >> width >> height >> maximum;
  file.get();
  std::string pixels(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), '\0');
  file.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  EXPECT_EQ(magic, "P5");
  EXPECT_TRUE(file.good()) << "short rendering";
  Ink found;
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]) >= 230) continue;
      ++found.pixels;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (found.pixels == 0) return found;
  const double point = 72.0 / dpi;
  found.left = x0 * point, found.right = (x1 + 1) * point;
  found.bottom = (height - 1 - y1) * point, found.top = (height - y0) * point;
  found.touches_edge = x0 == 0 || y0 == 0 || x1 == width - 1 || y1 == height - 1;
  return found;
}

}  // namespace tarnwick::page_checks
