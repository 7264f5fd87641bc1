// Page trees written byte by byte for the page-tool tests: shapes that qpdf's page helpers
// would repair (intermediate nodes that carry inherited attributes, cycles, odd catalogs).
#pragma once

#include <string>
#include <vector>

#include "support/handmade_pdf.h"

namespace tarnwick::page_tree_fixtures {

inline std::string stream_object(const std::string& content) {
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

inline std::string text_content(const std::string& font, const std::string& text) {
  return "BT /" + font + " 12 Tf 20 50 Td (" + text + ") Tj ET";
}

// Three pages. "Outer" hangs under the root and takes its size (612 x 792), rotation (180)
// and fonts (/F1) from the root. "Inner one" and "Inner two" hang under an intermediate node
// that gives them 300 x 400, a crop box, rotation 90 and the font /F2 in an inline resource
// dictionary; neither page has an attribute of its own.
inline std::string inheriting_tree() {
  return fixtures::handmade_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 3 /MediaBox [0 0 612 792] /Rotate 180 "
          "/Resources << /Font << /F1 6 0 R >> >> >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] "
          "/CropBox [10 10 290 390] /Rotate 90 /Resources << /Font << /F2 6 0 R >> >> >>",
          "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>",
          "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          stream_object(text_content("F2", "Inner one")),
          stream_object(text_content("F2", "Inner two")),
          "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>",
          stream_object(text_content("F1", "Outer")),
      },
      "/Root 1 0 R");
}

// Two pages whose tree loops: the intermediate node lists the root among its kids.
inline std::string looping_tree() {
  return fixtures::handmade_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>",
          "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 2 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
          "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>",
      },
      "/Root 1 0 R");
}

// One page, `levels` page-tree nodes below the root: object 2 is the root, each node lists the
// next as its only kid, and the page is the last object.
inline std::string deep_tree(int levels) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int node = 2; node < levels + 2; ++node) {
    const std::string parent = node == 2 ? "" : " /Parent " + std::to_string(node - 1) + " 0 R";
    objects.push_back("<< /Type /Pages" + parent + " /Kids [" + std::to_string(node + 1) +
                      " 0 R] /Count 1 >>");
  }
  objects.push_back("<< /Type /Page /Parent " + std::to_string(levels + 1) +
                    " 0 R /MediaBox [0 0 200 200] >>");
  return fixtures::handmade_pdf(objects, "/Root 1 0 R");
}

// Two pages: page 1 (object 3) hangs under the root, page 2 (the last object) under a chain
// of page-tree nodes; `levels` nodes lead to page 2, the root included. Each node of the chain
// lists the next `copies` times, so that a walk entering nodes more than once would take
// copies^levels steps.
inline std::string shallow_and_deep_page(int levels, int copies = 1) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
  };
  for (int node = 4; node < levels + 3; ++node) {
    std::string kids;
    for (int i = 0; i < copies; ++i) kids += std::to_string(node + 1) + " 0 R ";
    objects.push_back("<< /Type /Pages /Parent " + std::to_string(node == 4 ? 2 : node - 1) +
                      " 0 R /Kids [" + kids + "] /Count 1 >>");
  }
  objects.push_back("<< /Type /Page /Parent " + std::to_string(levels + 2) +
                    " 0 R /MediaBox [0 0 200 200] >>");
  return fixtures::handmade_pdf(objects, "/Root 1 0 R");
}

}  // namespace tarnwick::page_tree_fixtures
