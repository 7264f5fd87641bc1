/*
 * Builds PDF files as text from caller-supplied object bodies. Objects are numbered 1..n in order,
 * and each object's byte offset is recorded while appending, so the cross-reference data written
 * after them points at the right bytes. One function writes a classic xref table and trailer. The
 * other packs chosen objects into an object stream and indexes everything with a binary
 * cross-reference stream. one_page_objects supplies a minimal catalog, page tree and page to feed
 * either.
 */
#include "support/handmade_pdf.h"

#include <cstdio>

namespace tarnwick::fixtures {

std::string handmade_pdf(const std::vector<std::string>& objects, const std::string& trailer) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before appending, so it points at the "N 0 obj" line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 is the head of the free list and Size counts it, so three objects give Size 4.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[21];
    // Each entry is exactly 20 bytes; line has 21 to hold the null that snprintf writes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer + " >>\n";
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

namespace {

// One row of a cross-reference stream with the field widths [1 4 2].
std::string xref_row(int type, size_t field2, size_t field3) {
  // A type byte, then the second field as 4 big-endian bytes, then the third as 2 big-endian
  // bytes: 7 bytes per row.
  std::string row(1, static_cast<char>(type));
  for (int shift = 24; shift >= 0; shift -= 8) row += static_cast<char>((field2 >> shift) & 0xFF);
  row += static_cast<char>((field3 >> 8) & 0xFF);
  row += static_cast<char>(field3 & 0xFF);
  return row;
}

}  // namespace

std::string handmade_pdf_with_object_stream(const std::vector<std::string>& objects,
                                            const std::set<size_t>& packed,
                                            const std::string& trailer) {
  const size_t stream_number = objects.size() + 1, xref_number = objects.size() + 2;
  std::string header, bodies;
  // Rows are indexed by object number: 0, the n objects, the object stream and the xref stream
  // itself.
  std::vector<std::string> rows(xref_number + 1);
  rows[0] = xref_row(0, 0, 65535);
  size_t index = 0;
  for (size_t number : packed) {
    // Offsets are relative to the first body, and each body gains a newline; for example, packing
    // objects 2 and 3 with a 10-byte object 2 gives the header "2 0 3 11 ".
    header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
    bodies += objects.at(number - 1) + "\n";
    // A type-2 row holds the containing stream's number and the object's index within it, counted
    // in set order.
    rows[number] = xref_row(2, stream_number, index++);
  }
  std::string out = "%PDF-1.5\n";
  const auto add_object = [&](size_t number, const std::string& text) {
    rows[number] = xref_row(1, out.size(), 0);
    out += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
  };
  for (size_t number = 1; number <= objects.size(); ++number) {
    if (!packed.contains(number)) add_object(number, objects[number - 1]);
  }
  const std::string content = header + bodies;
  add_object(stream_number, "<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
                                std::to_string(header.size()) + " /Length " +
                                std::to_string(content.size()) + " >>\nstream\n" + content +
                                "\nendstream");
  const size_t xref = out.size();
  // The xref stream lists its own offset, which is out.size() just before it is appended.
  rows[xref_number] = xref_row(1, xref, 0);
  std::string table;
  for (const std::string& row : rows) table += row;
  out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " +
         std::to_string(xref_number + 1) + " /W [1 4 2] /Length " + std::to_string(table.size()) +
         " " + trailer + " >>\nstream\n" + table + "\nendstream\nendobj\n";
  // startxref points at the cross-reference stream object, since there is no table.
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::vector<std::string> one_page_objects() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
}

}  // namespace tarnwick::fixtures
