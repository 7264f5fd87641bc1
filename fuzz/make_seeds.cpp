// Writes the seed corpora of the fuzz targets: small PDFs, images and content streams built with
// the test fixtures, messages that call each command of the dispatcher's table, manifests, plus
// the page contents and image streams of real PDFs named on the command line.
// Usage: make_seeds <corpus folder> [real PDF files...]
// The folder gets one sub-folder per target: pdf, image, content, args, manifest.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <zlib.h>

#include "detail/command_table.h"
#include "detail/qpdf_support.h"
#include "support/handmade_pdf.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using image_codec::PixelFormat;

// Root folder of the corpus. Each target's seeds go into a sub-folder with the target's name.
struct Corpus {
  fs::path root;

  // The target folder is created on every call, so callers need no setup. A seed with an existing
  // name replaces the older file.
  void put(const std::string& target, const std::string& name, const std::string& bytes) const {
    fs::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary) << bytes;
  }
};

// Interleaved 8-bit samples, row after row, with the channels of each pixel in turn, giving width
// × height × channels bytes. The value x*7 + y*13 + c*50 wraps modulo 256 in the cast. For
// example, x=2, y=1, c=1 gives 14+13+50 = 77, so each channel gets its own gradient.
std::vector<uint8_t> samples(uint32_t width, uint32_t height, int channels) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c)
        out.push_back(static_cast<uint8_t>(x * 7 + y * 13 + c * 50));
    }
  }
  return out;
}

// ---- images ----

void write_images(const Corpus& corpus) {
  using fixtures::JpegColour;
  // `channels` is the number of samples per pixel that `samples` makes for the entry's colour.
  struct Jpeg {
    const char* name;
    fixtures::JpegOptions options;
    int channels;
  };
  // The second option field is set only on the -adobe entries and the third only on the
  // progressive ones. Every entry is 21 by 13 pixels.
  const Jpeg jpegs[] = {
      {"grey.jpg", {JpegColour::grey, false, false, 90}, 1},
      {"ycbcr.jpg", {JpegColour::ycbcr, false, false, 75}, 3},
      {"rgb.jpg", {JpegColour::rgb, false, false, 90}, 3},
      {"cmyk.jpg", {JpegColour::cmyk, false, false, 90}, 4},
      {"cmyk-adobe.jpg", {JpegColour::cmyk, true, false, 90}, 4},
      {"ycck-adobe.jpg", {JpegColour::ycck, true, false, 90}, 4},
      {"progressive.jpg", {JpegColour::ycbcr, false, true, 80}, 3},
      {"progressive-grey.jpg", {JpegColour::grey, false, true, 80}, 1},
  };
  // Each JPEG gets sample data sized for its own channel count, so grey gets 273 bytes and CMYK
  // 1092.
  for (const Jpeg& jpeg : jpegs) {
    corpus.put("image", jpeg.name,
               fixtures::jpeg_file(21, 13, samples(21, 13, jpeg.channels), jpeg.options));
  }
  // Photographs turned on their side, the EXIF segment in either byte order.
  const std::string photo = fixtures::jpeg_file(21, 13, samples(21, 13, 3), {});
  // exif-6 has a single entry that sets only the value, 6, and leaves the other fields at their
  // defaults. exif-5-mm puts an entry with tag 0x010F and type 2 ahead of the value-5 entry and
  // passes true, so the reader must step over one entry first.
  corpus.put("image", "exif-6.jpg",
             fixtures::with_exif(photo, fixtures::exif_tiff({{.value = 6}})));
  corpus.put(
      "image", "exif-5-mm.jpg",
      fixtures::with_exif(
          photo, fixtures::exif_tiff(
                     {{.tag = 0x010F, .type = 2, .count = 4, .value = 0}, {.value = 5}}, true)));
  // Every PNG is written three rows high. `width` is counted in pixels, while `rows` holds the
  // packed sample bytes.
  struct Png {
    const char* name;
    uint32_t width;
    std::vector<uint8_t> rows;
    fixtures::PngOptions options;
  };
  // The first two option fields follow PNG's colour type and bit depth: 0 grey, 4 grey with alpha,
  // 6 RGBA, 3 palette, 2 RGB. rgba-16 uses 8 bytes per pixel, which is four channels of two bytes.
  // grey-1bit packs 16 pixels into the 2 bytes per row that samples(2, 3, 1) gives. In
  // palette.png, 4 pixels at 4 bits fill 2 bytes per row, 6 in all, indexing three RGB entries
  // with two transparency values.
  const Png pngs[] = {
      {"rgb.png", 5, samples(5, 3, 3), {}},
      {"grey.png", 5, samples(5, 3, 1), {0, 8}},
      {"grey-alpha.png", 5, samples(5, 3, 2), {4, 8}},
      {"rgba-16.png", 5, samples(5, 3, 8), {6, 16}},
      {"grey-1bit.png", 16, samples(2, 3, 1), {0, 1}},
      {"palette.png",
       4,
       {0x01, 0x20, 0x12, 0x00, 0x21, 0x10},
       {3, 4, {0, 0, 0, 255, 0, 0, 0, 255, 0}, {255, 128}}},
      {"interlaced.png", 5, samples(5, 3, 3), {2, 8, {}, {}, true}},
  };
  // The height is fixed at 3 here, to match the three rows each entry's data holds.
  for (const Png& png : pngs) {
    corpus.put("image", png.name, fixtures::png_file(png.width, 3, png.rows, png.options));
  }
}

// ---- PDFs ----

std::string deflated(const std::vector<uint8_t>& bytes) {
  // compressBound gives the worst-case size. compress writes the actual length back into `size`,
  // which then trims the buffer.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, bytes.data(), bytes.size());
  out.resize(size);
  return out;
}

// Only gray8 is labelled DeviceGray; any other pixel format is written as DeviceRGB.
QPDFObjectHandle flate_image(QPDF& pdf, const image_codec::Image& image) {
  const bool grey = image.format == PixelFormat::gray8;
  return fixtures::image_stream(pdf, deflated(image.pixels), image.width, image.height,
                                grey ? "<< /Filter /FlateDecode /ColorSpace /DeviceGray >>"
                                     : "<< /Filter /FlateDecode /ColorSpace /DeviceRGB >>");
}

// The JPEG bytes are stored unchanged under DCTDecode. `extra` is spliced into the dictionary
// text, for example a colour space or a Decode array.
QPDFObjectHandle jpeg_image(QPDF& pdf, const std::string& jpeg, uint32_t width, uint32_t height,
                            const std::string& extra) {
  return fixtures::image_stream(pdf, jpeg, width, height, "<< /Filter /DCTDecode " + extra + " >>");
}

// The PDF goes to a file in the scratch folder first, and that file's bytes become the seed.
std::string written(QPDF& pdf, const fs::path& folder, const std::string& name,
                    const fixtures::WriteOptions& options = {}) {
  return fixtures::slurp(fixtures::write(pdf, folder / name, options));
}

void write_pdfs(const Corpus& corpus, const fs::path& scratch) {
  using fixtures::Encryption;
  auto text = fixtures::document(3);
  corpus.put("pdf", "text.pdf", written(*text, scratch, "text.pdf"));
  // The fourth option field is set only for the -xref-stream outputs. The owner password "owner"
  // comes with it.
  corpus.put("pdf", "text-xref-stream.pdf",
             written(*text, scratch, "xs.pdf", {Encryption::none, "", "owner", true}));
  // Only the encryption kind is given, so the remaining fields keep their defaults, matching the
  // file name's empty user password.
  corpus.put("pdf", "rc4-empty-user.pdf", written(*text, scratch, "rc4.pdf", {Encryption::rc4_40}));
  // "fuzz" is the same password the PDF document fuzzer tries as its second load, so these
  // encrypted seeds open past the password check there.
  corpus.put("pdf", "aes128-fuzz.pdf",
             written(*text, scratch, "aes128.pdf", {Encryption::aes_128, "fuzz"}));
  corpus.put("pdf", "aes256-fuzz.pdf",
             written(*text, scratch, "aes256.pdf", {Encryption::aes_256, "fuzz"}));

  // Images of every kind the engine decodes, drawn directly and through a form.
  auto images = QPDF::create();
  images->emptyPDF();
  const auto photo = fixtures::photo_like(24, 16);
  // A 24 by 16 photo-like image encoded at quality 70. value() throws if encoding fails, which
  // ends the seed run.
  const auto jpeg = image_codec::encode_jpeg(photo, 70).value();
  fixtures::add_image_page(*images, flate_image(*images, photo), 200, 100);
  fixtures::add_image_page(*images, flate_image(*images, image_codec::to_gray8(photo)), 100, 100);
  fixtures::add_image_page(
      *images,
      jpeg_image(*images, std::string(jpeg.begin(), jpeg.end()), 24, 16, "/ColorSpace /DeviceRGB"),
      50, 50);
  // An 8 by 8 Adobe CMYK JPEG whose Decode array flips all four component ranges.
  fixtures::add_image_page(
      *images,
      jpeg_image(*images,
                 fixtures::jpeg_file(8, 8, samples(8, 8, 4),
                                     {fixtures::JpegColour::cmyk, true, false, 90}),
                 8, 8, "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]"),
      30, 30);
  // The page draws Fm0 twice. The first time it is moved by 10,10 inside q/Q. The second time it
  // is at half scale, after the Q has undone the move.
  QPDFObjectHandle page =
      fixtures::add_page(*images, "q 1 0 0 1 10 10 cm /Fm0 Do Q 0.5 0 0 0.5 0 0 cm /Fm0 Do");
  // The form's matrix doubles the image's 40 by 20 placement. So the first draw on the page covers
  // 80 by 40, and the half-scale draw covers 0.5 × 2 × 40 = 40 by 20.
  QPDFObjectHandle form = images->newStream("q 40 0 0 20 0 0 cm /Im0 Do Q");
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse("[2 0 0 2 0 0]"));
  QPDFObjectHandle form_xobjects = QPDFObjectHandle::newDictionary();
  form_xobjects.replaceKey("/Im0", flate_image(*images, fixtures::photo_like(16, 16)));
  QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
  form_resources.replaceKey("/XObject", form_xobjects);
  form.getDict().replaceKey("/Resources", form_resources);
  QPDFObjectHandle page_xobjects = QPDFObjectHandle::newDictionary();
  page_xobjects.replaceKey("/Fm0", form);
  // Replaces any XObject entry in the resources the page was made with, so the page content's /Fm0
  // resolves to this form.
  page.getKey("/Resources").replaceKey("/XObject", page_xobjects);
  corpus.put("pdf", "images.pdf", written(*images, scratch, "images.pdf"));
  corpus.put("pdf", "images-xref-stream.pdf",
             written(*images, scratch, "images-xs.pdf", {Encryption::none, "", "owner", true}));

  // Pages whose content leaves state behind, for the stamp's scan.
  auto stateful = QPDF::create();
  stateful->emptyPDF();
  // Scales and clips without any q, so both outlast the page. It also sets text render mode 3, a
  // text state that persists past ET.
  fixtures::add_page(*stateful, "2 0 0 2 0 0 cm 0 0 10 10 re W n BT 3 Tr (x) Tj ET");
  // Closes one more Q than it opens, then applies /GS0 and an inline image. Width 2, height 1, 8
  // bits and grey need exactly the two data bytes given.
  fixtures::add_page(*stateful, "q q Q Q Q /GS0 gs BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI");
  corpus.put("pdf", "stateful.pdf", written(*stateful, scratch, "stateful.pdf"));

  // Objects written by hand: an inline Encrypt, a page tree with nesting and a cycle.
  corpus.put("pdf", "handmade.pdf",
             fixtures::handmade_pdf(fixtures::one_page_objects(), "/Root 1 0 R"));
  // The objects are numbered 1 to 5 in order, as the references assume. The root Pages lists
  // itself among its kids, claims /Count 2 for three kids, and holds a nested Pages. The deepest
  // page has an empty /Contents array and a MediaBox with a negative height.
  corpus.put("pdf", "nested-tree.pdf",
             fixtures::handmade_pdf(
                 {"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R] /Count 2 /Resources << >> >>",
                  "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                  "<< /Type /Page /Parent 3 0 R /Contents [] /MediaBox [0 0 1e3 -5] >>"},
                 "/Root 1 0 R"));
}

// ---- content streams ----

void write_contents(const Corpus& corpus) {
  // In the text entry, the C++ escapes leave the PDF string "Page (1) \) \\". That string has
  // balanced parentheses, an escaped parenthesis and an escaped backslash. The images entry uses
  // the names Im0, Fm0 and Fm1, which the content fuzzer's resources define.
  const std::pair<const char*, const char*> contents[] = {
      {"text", "BT /F1 12 Tf 72 720 Td (Page (1) \\) \\\\) Tj ET"},
      {"images", "q 100 0 0 50 10 10 cm /Im0 Do Q q 0.5 0 0 0.5 0 0 cm /Fm1 Do Q /Fm0 Do"},
      {"state", "2 0 0 2 0 0 cm 0 0 1 1 re W* n /GS0 gs 1 Tc 2 Tw 90 Tz 14 TL 3 Ts 2 Tr"},
      {"unbalanced", "Q Q q q q 1 0 0 1 5 5 cm"},
      {"inline-image", "q BI /W 2 /H 2 /BPC 8 /CS /RGB /F /AHx ID 00ff00ff EI Q /Im0 Do"},
      {"operands", "[1 (a) <414243> /N [2] << /K [3] >>] 0 d <</MCID 1>> BDC true null EMC"},
      {"comments", "% comment\r\n1 0 0 1 0 0 cm % more\n/Im0 Do"},
  };
  // Each content seed is written under its bare name, with no file extension.
  for (const auto& [name, content] : contents) corpus.put("content", name, content);
}

// Every page content and every image stream's bytes of a real document.
void harvest(const Corpus& corpus, const fs::path& file) {
  // Any exception while reading one file skips the rest of that file with a message. Seeds already
  // written from it stay, and the next file is still read.
  try {
    auto bytes = std::make_shared<const std::string>(fixtures::slurp(file));
    // Reading with repair_damage lets damaged real documents still yield seeds.
    auto parsed = engine::detail::parse_memory(bytes, "", engine::detail::Recovery::repair_damage);
    if (!parsed.pdf) return;
    const std::string stem = file.stem().string();
    int page_number = 0;
    for (QPDFObjectHandle page : engine::detail::pages_in_order(*parsed.pdf)) {
      // The counter increases before the test, so only pages 1 to 8 are taken.
      if (++page_number > 8) break;
      QPDFObjectHandle contents = page.getKey("/Contents");
      // A page whose /Contents is an array or is missing gives no seed.
      if (!contents.isStream()) continue;
      // The stream is decoded, so the seed is the operator text the content fuzzer reads rather
      // than compressed bytes.
      auto data = contents.getStreamData(qpdf_dl_specialized);
      // Pages over 64 KiB are skipped but still counted, so seed names keep the real page number.
      if (data->getSize() > 64 * 1024) continue;
      corpus.put("content", fmt::format("{}-page-{}", stem, page_number),
                 std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    }
    int image_number = 0;
    for (QPDFObjectHandle object : parsed.pdf->getAllObjects()) {
      if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
        continue;
      }
      if (!object.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode")) continue;
      // The raw, undecoded stream data of a DCTDecode image is the JPEG file itself.
      auto data = object.getRawStreamData();
      // The size test comes first, so images over 200 KiB never take a number. At most four images
      // are written, numbered 1 to 4.
      if (data->getSize() > 200 * 1024 || ++image_number > 4) continue;
      corpus.put("image", fmt::format("{}-image-{}.jpg", stem, image_number),
                 std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "skipped %s: %s\n", file.c_str(), error.what());
  }
}

// ---- JSON ----

// Samples of each kind of key as JSON text (kept as written: "1.5e0" and "0004294967295" stay
// so), the first one ordinary, the others at the edges of what the kind accepts or just past.
const std::map<std::string_view, std::vector<std::string>>& kind_samples() {
  // Keyed by the kind text of each key description in the command table. Every list has at least
  // two entries, which message relies on.
  static const std::map<std::string_view, std::vector<std::string>> samples = {
      {"text", {R"("balanced")", R"("DRAFT \u00e9")", R"("")"}},
      {"path", {R"("/a.pdf")", R"("a b/\u00fc.pdf")", R"("a.pdf\u0000.txt")"}},
      {"list of paths", {R"(["/a.pdf","b.pdf"])", "[]"}},
      {"boolean", {"true", "false"}},
      {"unsigned size", {"8", "18446744073709551615"}},
      {"64-bit float", {"1.5e0", "5"}},
      {"list of unsigned 32-bit", {"[3,1,2]", "[]"}},
      {"list of lists of unsigned 32-bit", {"[[1,2],[3]]", "[[]]"}},
      {"object of texts", {R"({"/a.pdf":"pw"})", "{}"}},
      {"page-rotation map", {R"({"1":90,"3":-270,"0004294967295":1})", "{}"}},
      {"AdvancedCompressionSettings",
       {R"({"targetDpi":150,"jpegQuality":80,"autoGrayscale":true,"autoBlackWhite":false})",
        "[72,50,false,true]"}},
      {"UpdateManifest",
       {R"({"schema":1,"version":"1.2.0","platform":"macos-x86_64","url":"https://h/T.dmg",)"
        R"("sha256":"00","bytes":12,"publishedAt":"2025-01-02T03:04:05Z"})",
        R"([1,"1.2.0","macos-x86_64","https://h/Tarnwick.dmg","00","12","2025-01-02T03:04:05Z"])"}},
  };
  return samples;
}

// The message that calls `command` with, for each key, sample `pick` of its kind (the last one
// when the kind has fewer), or null for an optional key when `optional_null` is set.
std::string message(const backend::detail::Command& command, size_t pick, bool optional_null) {
  // The arguments are built as "key":value pairs joined by commas, with no comma before the first
  // pair.
  std::string args;
  for (const backend::detail::KeyDescription& key : command.keys) {
    const auto found = kind_samples().find(key.kind);
    // A kind in the command table with no samples here stops seed making with status 1, so the
    // table and this map must change together.
    if (found == kind_samples().end()) {
      fmt::print(stderr, "make_seeds: no samples for the kind \"{}\" of {}.{}\n", key.kind,
                 command.name, key.key);
      std::exit(1);
    }
    const std::vector<std::string>& samples = found->second;
    // && binds tighter than ?:, so null is used only when it is asked for and the key is optional.
    // The pick is clamped to the last sample. For a boolean, pick 2 gives min(2, 1) = 1, so
    // "false".
    const std::string value =
        optional_null && key.optional ? "null" : samples[std::min(pick, samples.size() - 1)];
    args += fmt::format("{}\"{}\":{}", args.empty() ? "" : ",", key.key, value);
  }
  // The doubled braces are fmt's escapes. A command "x" with one boolean key "a" gives
  // {"cmd":"x","args":{"a":true}}.
  return fmt::format(R"({{"cmd":"{}","args":{{{}}}}})", command.name, args);
}

// Messages for each command of the dispatcher's table: ordinary values, values at the edges,
// and the optional keys null.
void write_messages(const Corpus& corpus) {
  // Four seeds per command: picks 0, 1 and 2, and optional keys set to null. For kinds with only
  // two samples, -edge-2 repeats -edge-1.
  for (const backend::detail::Command& command : backend::detail::command_table()) {
    const std::string name(command.name);
    corpus.put("args", name, message(command, 0, false));
    corpus.put("args", name + "-edge-1", message(command, 1, false));
    corpus.put("args", name + "-edge-2", message(command, 2, false));
    corpus.put("args", name + "-nulls", message(command, 0, true));
  }

  // Sixty-four characters, the length of a SHA-256 digest in hex.
  const std::string digest(64, 'a');
  // The manifests cover the object form with nested notes, the array form with non-ASCII text, a
  // repeated key, text after the value, and large numbers in the array form.
  const std::pair<std::string, std::string> manifests[] = {
      {"object", fmt::format(R"({{"schema":1,"version":"1.2.0","platform":"macos-x86_64",)"
                             R"("url":"https://updates.example/tarnwick/downloads/T.dmg",)"
                             R"("sha256":"{}","bytes":1234,"publishedAt":"2025-01-02T03:04:05Z",)"
                             R"("notes":{{"a":[1,2.5,{{"b":null}}]}}}})",
                             digest)},
      {"array", fmt::format(R"([1,"1.2.0 beta/ü","macos-x86_64","https://u","{}",0,"t"])", digest)},
      {"duplicate", R"({"schema":1,"schema":2})"},
      {"trailing", "{\"schema\":1}\n\t x"},
      {"numbers", R"([4294967295,"v","p","u","s",18446744073709551615,"t"])"},
  };
  for (const auto& [name, manifest] : manifests) corpus.put("manifest", name, manifest);
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  // Without a corpus folder, the program prints its usage and exits with status 2.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [real PDF files...]\n", argv[0]);
    return 2;
  }
  const Corpus corpus{argv[1]};
  // The scratch folder sits inside the corpus root under a dot name. It must exist before
  // write_pdfs, which writes each PDF there before reading it back.
  const fs::path scratch = corpus.root / ".scratch";
  fs::create_directories(scratch);
  write_images(corpus);
  write_pdfs(corpus, scratch);
  write_contents(corpus);
  write_messages(corpus);
  // Real documents are read last, adding content and image seeds beside the built ones.
  for (int i = 2; i < argc; ++i) harvest(corpus, argv[i]);
  // Removing the scratch folder leaves only seed folders under the root.
  fs::remove_all(scratch);
  return 0;
}
