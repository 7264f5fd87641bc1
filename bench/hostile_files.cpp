// Helper of bench/suites/hostile.sh: writes small files built to make a reader work or allocate
// without end, each under 10 MB.
//
//   hostile_files <folder>
//
// jpeg-scans-{N}.jpg      an 8000 x 8000 progressive JPEG whose last scan is repeated up to N
//                         scans; jpeg-scans-{N}.pdf draws it on a page
// object-streams.pdf      an object stream of 2 MB that inflates to about 2 GB
// object-stream-tokens.pdf  an object stream of 90 KB that inflates to 37 MB of two-digit
//                         integers, as many (12.5 million) as the reader's budget lets a file
//                         of 10 MB hold, beside an unused stream of zeros
// content-{N}mb.pdf       a page whose content stream of N MB inflates to about N GB
// content-dense.pdf       a page whose content inflates to 200 MB of real operators
// content-operands.pdf    a page whose content inflates to 200 MB of operands ("0 ") that no
//                         operator ever takes
// content-draws.pdf       a page whose content inflates to 200 MB of "/a Do" drawing one small
//                         image: 35 million draws
// content-saves.pdf       a page whose content inflates to 200 MB of "q": 100 million saved
//                         graphics states
//
// What the reader is made to hold:
// tokens-{N}m.pdf         one array of N million one-digit integers (5: 10 MB; 20: 40 MB)
// nested-objects.pdf      100 object headers inside each other's arrays of 2,000 integers:
//                         400 KB that the reader parses as 10 million tokens
// missing-objects.pdf     660,000 references to objects the file lacks (7 MB)
// xref-bomb-{N}mb.pdf     a cross-reference stream of N MB that inflates to N GiB
// stamp-shared.pdf        1,000 pages sharing one content stream that inflates to 255 MiB
// stamp-wrappers.pdf      1,000 pages whose content closes 64 million more "Q" than it opens,
//                         each page a different number
// pages-{N}.pdf           N tiny pages (5000: 0.7 MB)
// Objects lost while reading (the one file over 10 MB):
// array-20m.pdf           three pages; page 2 holds an array of 20 million integers (40 MB),
//                         more objects than the reader can hold under a 3 GB address space
// Images larger than their bytes:
// wide-grey.pdf           one Flate grey image of 536,870,912 x 1 pixels (the decode limit)
// wide-grey-8.pdf         eight such images, on a page each
// wide-colour.pdf         one Flate RGB image of 178,956,970 x 1 pixels in slowly changing colours,
//                         drawn across its page, so that it is not line art and is downsampled
// jpeg-header.jpg         a grey baseline JPEG declaring 16384 x 16384 pixels, header alone
// jpeg-header.pdf         1000 pages, each drawing its own copy of that JPEG at full size
// jpeg-arith-header.jpg   the same, arithmetic-coded, its data cut off after the scan header
// jpeg-arith-header.pdf   1000 pages, each drawing its own copy of that JPEG at full size
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;

void save(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// zlib data of `prefix` followed by `repeat` copies of `unit`; a one-byte unit is packed with
// run-length matches only (fast, and about 1000 to 1).
std::string deflated(const std::string& prefix, const std::string& unit, uint64_t repeat) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15, 9, unit.size() == 1 ? Z_RLE : Z_DEFAULT_STRATEGY);
  std::string chunk;
  while (chunk.size() < (1 << 20)) chunk += unit;
  chunk.resize(chunk.size() - chunk.size() % unit.size());
  std::string out;
  std::vector<unsigned char> buffer(1 << 20);
  auto feed = [&](const char* data, size_t length, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(length);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  const uint64_t total = unit.size() * repeat;
  for (uint64_t done = 0; done < total;) {
    const uint64_t n = std::min<uint64_t>(chunk.size(), total - done);
    done += n;
    feed(chunk.data(), n, Z_NO_FLUSH);
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Objects 1..n with a classic cross-reference table; object 1 is the catalog.
std::string pdf_with_table(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t table = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  return out + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
}

std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string page_drawing(const std::string& content_object, const std::string& resources) {
  return pdf_with_table({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources " +
          resources + " >>",
      content_object,
  });
}

// Objects 1 to 3 plain, then `extra` plain objects, object 5 + extra inside the object stream
// before it, whose deflated data is `packed` (the header "{5 + extra} 0 " and the object), and
// a cross-reference stream that says so.
std::string object_stream_pdf(const std::string& packed,
                              const std::vector<std::string>& extra = {}) {
  const size_t stream_number = 4 + extra.size();
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  std::vector<std::string> plain = {
      "<< /Type /Catalog /Pages 2 0 R /Extra " + std::to_string(stream_number + 1) + " 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  plain.insert(plain.end(), extra.begin(), extra.end());
  for (size_t i = 0; i < plain.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + plain[i] + "\nendobj\n";
  }
  const std::string header = std::to_string(stream_number + 1) + " 0 ";
  offsets.push_back(out.size());
  out +=
      std::to_string(stream_number) + " 0 obj\n" +
      stream("/Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " /Filter /FlateDecode",
             packed) +
      "\nendobj\n";
  const size_t xref = out.size();
  std::string entries;
  auto entry = [&](int type, uint32_t field2, uint16_t field3) {
    entries += char(type);
    for (int shift = 24; shift >= 0; shift -= 8) entries += char((field2 >> shift) & 0xff);
    entries += char(field3 >> 8);
    entries += char(field3 & 0xff);
  };
  entry(0, 0, 65535);
  for (size_t offset : offsets) entry(1, static_cast<uint32_t>(offset), 0);
  entry(2, static_cast<uint32_t>(stream_number), 0);
  entry(1, static_cast<uint32_t>(xref), 0);
  const std::string size = std::to_string(stream_number + 3);
  out += std::to_string(stream_number + 2) + " 0 obj\n" +
         stream("/Type /XRef /Size " + size + " /W [1 4 2] /Root 1 0 R", entries) + "\nendobj\n";
  return out + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// An object stream whose one object is followed by `padding` bytes of white space.
std::string padded_object_stream_pdf(uint64_t padding) {
  return object_stream_pdf(deflated("5 0 << /Found true >>", " ", padding));
}

// A file of just under 10 MB whose object stream holds an array of two-digit integers, as many
// as the reader's budget lets such a file hold: the budget grows by a token per 3 bytes that
// object streams decode to, up to a token per byte of the file, on top of a token per 4 bytes
// of the file. An unused stream of zeros makes up the file's size.
std::string object_stream_tokens_pdf() {
  constexpr uint64_t kFileBytes = 9'990'000;
  const uint64_t tokens = kFileBytes / 4 + kFileBytes - 10'000;
  std::string array = "6 0 [";
  array.reserve(3 * tokens + 8);
  for (uint64_t i = 0; i < tokens; ++i) array += "12 ";
  const std::string packed = deflated(array + "]", " ", 0);
  const uint64_t padding = kFileBytes - packed.size() - 400;
  return object_stream_pdf(packed, {stream("", std::string(padding, '\0'))});
}

// A square JPEG of `side` pixels, every sample `value`, encoded as `configure` sets up the
// compressor after its defaults; with the number of scans it wrote.
struct FlatJpeg {
  std::string bytes;
  int scans = 0;
};

FlatJpeg flat_jpeg(JDIMENSION side, bool colour, unsigned char value,
                   const std::function<void(jpeg_compress_struct&)>& configure) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &memory, &size);
  info.image_width = info.image_height = side;
  info.input_components = colour ? 3 : 1;
  info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  configure(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(size_t(side) * info.input_components, value);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  const int scans = info.num_scans;
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  FlatJpeg jpeg{std::string(reinterpret_cast<char*>(memory), size), scans};
  std::free(memory);
  return jpeg;
}

// An 8000 x 8000 progressive JPEG of one flat colour, its last scan repeated until the file has
// `scans` scans.
std::string many_scan_jpeg(int scans) {
  const FlatJpeg flat = flat_jpeg(
      8000, true, 140, [](jpeg_compress_struct& info) { jpeg_simple_progression(&info); });
  const std::string& jpeg = flat.bytes;
  const int written = flat.scans;
  const size_t last = jpeg.rfind("\xFF\xDA");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = written; i < scans; ++i) out += scan;
  return out + "\xFF\xD9";
}

// What the reader is made to hold: object syntax of tiny tokens, a cross-reference stream
// bomb, stamps over shared or unbalanced content, and documents of many pages.

std::string xref_stream_entry(int type, uint32_t field2, uint16_t field3) {
  std::string entry(1, char(type));
  for (int shift = 24; shift >= 0; shift -= 8) entry += char((field2 >> shift) & 0xff);
  entry += char(field3 >> 8);
  entry += char(field3 & 0xff);
  return entry;
}

std::string many_tokens_pdf(uint64_t count) {
  std::string array = "[";
  array.reserve(2 * count + 2);
  for (uint64_t i = 0; i < count; ++i) array += "1 ";
  array += "]";
  return pdf_with_table({
      "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      array,
  });
}

// `count` objects whose headers stand inside each other's arrays of `tokens` integers, all closed
// at the end: the reader parses each through to the end of the last.
std::string nested_objects_pdf(size_t count, size_t tokens) {
  std::string numbers;
  for (size_t i = 0; i < tokens; ++i) numbers += "1 ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  // Each object's text runs into the next header; pdf_with_table adds "endobj" after each, which
  // the reader parses inside the arrays as one more token.
  for (size_t i = 0; i < count; ++i) {
    objects.push_back("[ " + numbers + (i + 1 == count ? std::string(count, ']') : ""));
  }
  return pdf_with_table(objects);
}

std::string missing_objects_pdf(size_t count) {
  std::string references = "[";
  for (size_t i = 0; i < count; ++i) references += std::to_string(100 + i) + " 0 R ";
  return pdf_with_table({
      "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      references + "]",
  });
}

// Three plain objects and a cross-reference stream (object 4) whose five entries are followed
// by `padding` zero bytes.
std::string xref_bomb_pdf(uint64_t padding) {
  std::string out = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  const std::vector<std::string> plain = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  for (size_t i = 0; i < plain.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + plain[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  std::string entries = xref_stream_entry(0, 0, 65535);
  for (size_t offset : offsets) entries += xref_stream_entry(1, static_cast<uint32_t>(offset), 0);
  entries += xref_stream_entry(1, static_cast<uint32_t>(xref), 0);
  out += "4 0 obj\n" +
         stream("/Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode",
                deflated(entries, std::string(1, '\0'), padding)) +
         "\nendobj\n";
  return out + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// `count` pages (objects 3 on), each drawing the content streams `contents(i)` names, after the
// objects `shared` (numbered from 3 + count).
std::string many_pages_pdf(size_t count,
                           const std::function<std::string(size_t)>& contents = nullptr,
                           const std::vector<std::string>& shared = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < count; ++i) {
    kids += std::to_string(i + 3) + " 0 R ";
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";
    if (contents) page += " /Contents " + contents(i);
    objects.push_back(page + " >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  objects.insert(objects.end(), shared.begin(), shared.end());
  return pdf_with_table(objects);
}

void write_reader_files(const fs::path& folder) {
  for (int millions : {5, 20}) {
    save(folder / ("tokens-" + std::to_string(millions) + "m.pdf"),
         many_tokens_pdf(uint64_t(millions) * 1000000));
  }
  save(folder / "nested-objects.pdf", nested_objects_pdf(100, 2000));
  save(folder / "missing-objects.pdf", missing_objects_pdf(660000));
  for (int mb : {1, 4}) {
    save(folder / ("xref-bomb-" + std::to_string(mb) + "mb.pdf"),
         xref_bomb_pdf(uint64_t(mb) << 30));
  }
  constexpr size_t kStampPages = 1000;
  const std::string shared_number = std::to_string(3 + kStampPages);
  save(folder / "stamp-shared.pdf",
       many_pages_pdf(kStampPages, [&](size_t) { return shared_number + " 0 R"; },
                      {stream("/Filter /FlateDecode", deflated("", " ", (255ull << 20)))}));
  // Page i draws the shared stream and then its own i more "Q".
  std::vector<std::string> unbalanced = {
      stream("/Filter /FlateDecode", deflated("", "Q\n", 64ull << 20))};
  for (size_t i = 0; i < kStampPages; ++i) {
    std::string closes;
    for (size_t n = 0; n <= i; ++n) closes += "Q\n";
    unbalanced.push_back(stream("", closes));
  }
  save(folder / "stamp-wrappers.pdf", many_pages_pdf(
                                          kStampPages,
                                          [&](size_t i) {
                                            return "[" + shared_number + " 0 R " +
                                                   std::to_string(3 + kStampPages + 1 + i) +
                                                   " 0 R]";
                                          },
                                          unbalanced));
  for (size_t pages : {5000, 100000}) {
    save(folder / ("pages-" + std::to_string(pages) + ".pdf"), many_pages_pdf(pages));
  }
}

// --- Objects lost while reading ---

// Three pages; page 2 holds an array of `count` integers.
std::string page_with_large_array(uint64_t count) {
  std::string numbers;
  numbers.reserve(count * 2);
  for (uint64_t i = 0; i < count; ++i) numbers += "7 ";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] ";
  return pdf_with_table({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page + ">>",
      page + "/Numbers [" + numbers + "] >>",
      page + ">>",
  });
}

void write_lost_object_files(const fs::path& folder) {
  save(folder / "array-20m.pdf", page_with_large_array(20'000'000));
}

// ---- names and folders: folder graphs for the scan, many inputs of one name for the batch ----
//
// folder-graph/{0..20}/   21 folders, each with f.pdf and two links (a, b) to the next: 2^20
//                         paths lead to the last one
// same-name/{0..5999}/    6000 folders, each with an a.pdf that is no PDF inside: inputs of
//                         one name that the engine refuses at once, so that naming their
//                         outputs is all the work

constexpr int kGraphFolders = 21;
constexpr int kSameNameInputs = 6000;

// Folders 0..20, each holding one PDF and two links to the next: a scan that follows every
// link lists the last folder's PDF 2^20 times.
void write_folder_graph(const fs::path& folder, const std::string& pdf) {
  const fs::path graph = folder / "folder-graph";
  fs::remove_all(graph);
  for (int i = 0; i < kGraphFolders; ++i) {
    const fs::path level = graph / std::to_string(i);
    fs::create_directories(level);
    save(level / "f.pdf", pdf);
    if (i + 1 == kGraphFolders) continue;
    for (const char* link : {"a", "b"}) {
      fs::create_symlink(fs::path("..") / std::to_string(i + 1), level / link);
    }
  }
}

// Inputs 0/a.pdf .. 5999/a.pdf: one batch of them into one folder reserves 6000 output names
// of one stem before the engine refuses each content.
void write_same_name_inputs(const fs::path& folder) {
  const fs::path same = folder / "same-name";
  for (int i = 0; i < kSameNameInputs; ++i) {
    fs::create_directories(same / std::to_string(i));
    save(same / std::to_string(i) / "a.pdf", "%PDF-1.4\n% no document follows\n");
  }
}

void write_names_and_folders(const fs::path& folder) {
  write_folder_graph(folder, page_drawing(stream("", "0 0 m 10 10 l S"), "<< >>"));
  write_same_name_inputs(folder);
}

// ---- end of names and folders ----
// ---- images larger than their bytes ----

// A page per image, each drawing its image over the whole page; the images are the last objects.
std::string pages_drawing_images(const std::vector<std::string>& images, uint32_t width,
                                 uint32_t height) {
  const size_t n = images.size();
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < n; ++i) {
    const size_t page = 3 + 2 * i, image = 3 + 2 * n + i;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Contents " +
                      std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im0 " +
                      std::to_string(image) + " 0 R >> >> >>");
    objects.push_back(stream(
        "", "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  for (const std::string& image : images) objects.push_back(image);
  return pdf_with_table(objects);
}

std::string flate_image(uint64_t width, const char* colour_space, const std::string& samples) {
  return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                    " /Height 1 /ColorSpace /" + colour_space +
                    " /BitsPerComponent 8 /Filter /FlateDecode",
                samples);
}

// RGB pixels in runs of 2^18, the colour turning slowly round the hue circle: neighbouring
// runs differ by a few levels, yet the whole row holds hundreds of colours.
std::string deflated_colour_runs(uint64_t pixels) {
  constexpr uint64_t kRun = uint64_t{1} << 18;
  z_stream z{};
  deflateInit(&z, 1);
  std::string out, chunk;
  std::vector<unsigned char> buffer(1 << 20);
  const uint64_t runs = (pixels + kRun - 1) / kRun;
  for (uint64_t run = 0; run < runs; ++run) {
    const double angle = 6.283185307179586 * double(run) / double(runs) * 3;
    const char rgb[3] = {char(128 + 100 * std::sin(angle)), char(128 + 100 * std::sin(angle + 2.1)),
                         char(128 + 100 * std::sin(angle + 4.2))};
    const uint64_t count = std::min(kRun, pixels - run * kRun);
    chunk.clear();
    for (uint64_t i = 0; i < count; ++i) chunk.append(rgb, 3);
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    const int flush = run + 1 == runs ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// A grey JPEG of 16 x 16 pixels whose frame header is made to declare 16384 x 16384, cut right
// after its scan header: what a reader learns before the first scan byte. Huffman-coded, it
// ends with an end marker. Arithmetic-coded, it ends there: by the arithmetic coder's
// convention an end marker after it would make it a flat picture of that size, as an encoder
// writes one in a few bytes.
std::string jpeg_header_alone(bool arithmetic) {
  std::string jpeg = flat_jpeg(16, false, 128, [arithmetic](jpeg_compress_struct& info) {
                       info.optimize_coding = !arithmetic;
                       info.arith_code = arithmetic;
                       info.write_JFIF_header = FALSE;
                     }).bytes;
  const size_t frame = jpeg.find(arithmetic ? "\xFF\xC9" : "\xFF\xC0");
  jpeg[frame + 5] = jpeg[frame + 7] = char(0x40);  // height and width 0x4000
  jpeg[frame + 6] = jpeg[frame + 8] = 0;
  const size_t scan = jpeg.find("\xFF\xDA");
  const size_t scan_length = (uint8_t(jpeg[scan + 2]) << 8) | uint8_t(jpeg[scan + 3]);
  return jpeg.substr(0, scan + 2 + scan_length) + (arithmetic ? "" : "\xFF\xD9");
}

void write_images_larger_than_their_bytes(const fs::path& folder) {
  constexpr uint64_t kGreyPixels = uint64_t{1} << 29;  // 512 MiB of samples
  const std::string grey =
      flate_image(kGreyPixels, "DeviceGray", deflated("", std::string(1, char(170)), kGreyPixels));
  save(folder / "wide-grey.pdf", pages_drawing_images({grey}, 612, 1));
  save(folder / "wide-grey-8.pdf", pages_drawing_images(std::vector<std::string>(8, grey), 612, 1));
  constexpr uint64_t kColourPixels = (uint64_t{1} << 29) / 3;
  save(folder / "wide-colour.pdf",
       pages_drawing_images(
           {flate_image(kColourPixels, "DeviceRGB", deflated_colour_runs(kColourPixels))}, 612, 1));
  for (const bool arithmetic : {false, true}) {
    const std::string name = arithmetic ? "jpeg-arith-header" : "jpeg-header";
    const std::string header = jpeg_header_alone(arithmetic);
    save(folder / (name + ".jpg"), header);
    const std::string image = stream(
        "/Type /XObject /Subtype /Image /Width 16384 /Height 16384 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /DCTDecode",
        header);
    save(folder / (name + ".pdf"),
         pages_drawing_images(std::vector<std::string>(1000, image), 16384, 16384));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hostile_files <folder>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  for (int scans : {300, 5000}) {
    const std::string jpeg = many_scan_jpeg(scans);
    const std::string name = "jpeg-scans-" + std::to_string(scans);
    save(folder / (name + ".jpg"), jpeg);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im0 5 0 R >> >> >>",
        stream("", "q 612 0 0 792 0 0 cm /Im0 Do Q"),
        stream("/Type /XObject /Subtype /Image /Width 8000 /Height 8000 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8 /Filter /DCTDecode",
               jpeg),
    };
    save(folder / (name + ".pdf"), pdf_with_table(objects));
  }
  save(folder / "object-streams.pdf", padded_object_stream_pdf(2000ull << 20));
  save(folder / "object-stream-tokens.pdf", object_stream_tokens_pdf());
  for (int mb : {1, 4}) {
    const uint64_t gigabytes = uint64_t(mb) << 30;
    save(folder / ("content-" + std::to_string(mb) + "mb.pdf"),
         page_drawing(stream("/Filter /FlateDecode", deflated("", " ", gigabytes)), "<< >>"));
  }
  save(folder / "content-dense.pdf",
       page_drawing(
           stream("/Filter /FlateDecode", deflated("", "1 0 0 1 0 0 cm q Q\n", (200 << 20) / 19)),
           "<< >>"));
  save(folder / "content-operands.pdf",
       page_drawing(stream("/Filter /FlateDecode", deflated("", "0 ", (200 << 20) / 2)), "<< >>"));
  // One small grey image under the name /a, drawn by the page's content.
  const auto drawing_image = [](const std::string& content_object) {
    return pdf_with_table({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /a 5 0 R >> >> >>",
        content_object,
        stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
               std::string(64 * 64, '\x80')),
    });
  };
  save(folder / "content-draws.pdf",
       drawing_image(stream("/Filter /FlateDecode", deflated("", "/a Do\n", (200 << 20) / 6))));
  save(folder / "content-saves.pdf",
       drawing_image(stream("/Filter /FlateDecode", deflated("", "q\n", (200 << 20) / 2))));
  write_reader_files(folder);
  write_lost_object_files(folder);
  write_names_and_folders(folder);
  write_images_larger_than_their_bytes(folder);
  return 0;
}
