// A four-page document whose every page is referred to from outside the page tree, the way
// real documents refer to theirs: an outline, named destinations in a "Dests" dictionary and
// in a two-leaf name tree, links, an open action, a tagged structure with a parent tree and an
// ID tree, and form fields whose widgets sit on several pages.
#pragma once

#include <string>

#include "page_tree_fixtures.h"
#include "support/handmade_pdf.h"

namespace tarnwick::page_references_fixture {

// Pages are objects 3 to 6 and draw "Page 1" to "Page 4".
//
// Outline (root 19, Count 5): "Chapter one" (page 1, open) with "Section on page three"
// (page 3); "Chapter on page four" (named "s4"); "Chapter three" (a GoTo action to page 3,
// closed) with "Section on page two" (named /p2); "Website" (object 37, a web address).
// Links: page 1 to page 3 (explicit) and to "s2" (a GoTo action); page 2 to "s4".
// Fields: "both", widgets on pages 2 and 4; "three", one field-widget on page 3.
// Structure: a Document element with one element per page (IDs e1 to e4): page 1 and 2 by
// marked-content identifier, page 3 also by an object reference to the "three" widget, page 4
// by a marked-content reference; parent-tree keys 0 to 3 for the pages, 4 for the widget.
// The open action shows page 4.
inline std::string document() {
  using page_tree_fixtures::stream_object;
  auto page = [](int number, const std::string& annotations) {
    return "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(number + 6) +
           " 0 R /StructParents " + std::to_string(number - 1) + " /Annots [" + annotations +
           "] /Resources << /Font << /F1 11 0 R >> >> >>";
  };
  auto content = [](int number) {
    return stream_object("/P << /MCID 0 >> BDC BT /F1 12 Tf 20 50 Td (Page " +
                         std::to_string(number) + ") Tj ET EMC");
  };
  const std::string rect = "/Rect [0 0 10 10]";
  return fixtures::handmade_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Outlines 19 0 R /Dests 25 0 R "
          "/Names << /Dests 26 0 R >> /StructTreeRoot 30 0 R /MarkInfo << /Marked true >> "
          "/AcroForm << /Fields [15 0 R 18 0 R] >> /OpenAction [6 0 R /Fit] >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>",
          page(1, "12 0 R 13 0 R"),
          page(2, "14 0 R 16 0 R"),
          page(3, "18 0 R"),
          page(4, "17 0 R"),
          content(1),
          content(2),
          content(3),
          content(4),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          // 12-14: links.
          "<< /Type /Annot /Subtype /Link " + rect + " /Dest [5 0 R /Fit] >>",
          "<< /Type /Annot /Subtype /Link " + rect + " /A << /S /GoTo /D (s2) >> >>",
          "<< /Type /Annot /Subtype /Link " + rect + " /Dest (s4) >>",
          // 15-18: fields and widgets.
          "<< /FT /Tx /T (both) /Kids [16 0 R 17 0 R] >>",
          "<< /Type /Annot /Subtype /Widget " + rect + " /Parent 15 0 R /P 4 0 R >>",
          "<< /Type /Annot /Subtype /Widget " + rect + " /Parent 15 0 R /P 6 0 R >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (three) " + rect +
              " /P 5 0 R /StructParent 4 >>",
          // 19-24: the outline.
          "<< /Type /Outlines /First 20 0 R /Last 37 0 R /Count 5 >>",
          "<< /Title (Chapter one) /Parent 19 0 R /Next 22 0 R /First 21 0 R /Last 21 0 R "
          "/Count 1 /Dest [3 0 R /Fit] >>",
          "<< /Title (Section on page three) /Parent 20 0 R /Dest [5 0 R /Fit] >>",
          "<< /Title (Chapter on page four) /Parent 19 0 R /Prev 20 0 R /Next 23 0 R "
          "/Dest (s4) >>",
          "<< /Title (Chapter three) /Parent 19 0 R /Prev 22 0 R /Next 37 0 R /First 24 0 R "
          "/Last 24 0 R /Count -1 /A << /S /GoTo /D [5 0 R /Fit] >> >>",
          "<< /Title (Section on page two) /Parent 23 0 R /Dest /p2 >>",
          // 25-29: named destinations.
          "<< /p1 [3 0 R /Fit] /p2 [4 0 R /Fit] /p3 [5 0 R /Fit] /p4 [6 0 R /Fit] >>",
          "<< /Kids [27 0 R 28 0 R] >>",
          "<< /Limits [(s1) (s2)] /Names [(s1) [3 0 R /Fit] (s2) << /D [4 0 R /Fit] >>] >>",
          "<< /Limits [(s3) (s4)] /Names [(s3) [5 0 R /Fit] (s4) 29 0 R] >>",
          "[6 0 R /XYZ 0 0 0]",
          // 30-36: the structure tree.
          "<< /Type /StructTreeRoot /K 31 0 R /ParentTree 36 0 R /ParentTreeNextKey 5 "
          "/IDTree << /Names [(e1) 32 0 R (e2) 33 0 R (e3) 34 0 R (e4) 35 0 R] >> >>",
          "<< /Type /StructElem /S /Document /P 30 0 R /K [32 0 R 33 0 R 34 0 R 35 0 R] >>",
          "<< /Type /StructElem /S /P /P 31 0 R /Pg 3 0 R /K 0 /ID (e1) >>",
          "<< /Type /StructElem /S /P /P 31 0 R /Pg 4 0 R /K 0 /ID (e2) >>",
          "<< /Type /StructElem /S /Form /P 31 0 R /Pg 5 0 R /ID (e3) "
          "/K [0 << /Type /OBJR /Obj 18 0 R >>] >>",
          "<< /Type /StructElem /S /P /P 31 0 R /ID (e4) "
          "/K << /Type /MCR /Pg 6 0 R /MCID 0 >> >>",
          "<< /Nums [0 [32 0 R] 1 [33 0 R] 2 [34 0 R] 3 [35 0 R] 4 34 0 R] >>",
          "<< /Title (Website) /Parent 19 0 R /Prev 23 0 R "
          "/A << /S /URI /URI (https://example.org/) >> >>",
      },
      "/Root 1 0 R");
}

}  // namespace tarnwick::page_references_fixture
