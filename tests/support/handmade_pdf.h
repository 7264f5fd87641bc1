// PDFs written byte by byte, for cases qpdf's writer will not produce (odd trailers, damage).
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tarnwick::fixtures {

// A PDF whose objects 1..n are `objects` (the text between "obj" and "endobj"), with a correct
// cross-reference table and the trailer entries `trailer` (without the << >>). Object 1 should
// be the catalog and object 2 the page tree when the file is to have pages.
std::string handmade_pdf(const std::vector<std::string>& objects, const std::string& trailer);

// The same with the objects numbered in `packed` stored in one uncompressed object stream
// (object n + 1) and a cross-reference stream (object n + 2) whose dictionary holds `trailer`.
// Packed objects must not be streams.
std::string handmade_pdf_with_object_stream(const std::vector<std::string>& objects,
                                            const std::set<size_t>& packed,
                                            const std::string& trailer);

// A one-page catalog and page tree, objects 1 to 3, for use with handmade_pdf.
std::vector<std::string> one_page_objects();

}  // namespace tarnwick::fixtures
