// Page count, previews and the export of scanned pages.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "engine/image_codec.h"
#include "engine/pdf_records_json.h"
#include "engine/pdf_tools.h"
#include "support/handmade_pdf.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using image_codec::Image;
using image_codec::PixelFormat;
namespace fs = std::filesystem;

// Encodes at quality 85 and copies the encoded bytes into a string, the form the image stream
// fixture takes as its stream data.
std::string jpeg_of(const Image& image) {
  const auto jpeg = image_codec::encode_jpeg(image, 85).value();
  return {jpeg.begin(), jpeg.end()};
}

// compressBound gives zlib's worst-case output size, so a single compress2 call at level 6 fits;
// size goes in as the buffer length and comes back as the bytes written, and the resize trims the
// string to that.
std::string deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// Every pixel gets the same colour vector; the tests pass one value per channel: {70} for gray8,
// three values for rgb8.
Image solid(uint32_t width, uint32_t height, PixelFormat format, std::vector<uint8_t> colour) {
  return fixtures::make_image(width, height, format, [&](uint32_t, uint32_t) { return colour; });
}

// The stream is declared DeviceRGB, so the image given should be rgb8 for the declared colour
// space to match the JPEG.
QPDFObjectHandle jpeg_image(QPDF& pdf, const Image& image) {
  return fixtures::image_stream(pdf, jpeg_of(image), image.width, image.height,
                                "<< /Filter /DCTDecode /ColorSpace /DeviceRGB >>");
}

// The pixels are stored raw after deflating, with no predictor, so the image given must be gray8,
// one byte per pixel, to match DeviceGray.
QPDFObjectHandle grey_flate_image(QPDF& pdf, const Image& image) {
  return fixtures::image_stream(pdf, deflate(image.pixels), image.width, image.height,
                                "<< /Filter /FlateDecode /ColorSpace /DeviceGray >>");
}

// The picture of a preview's data URL, decoded.
Image data_url_picture(const std::optional<std::string>& url) {
  // Only PNG data URLs are accepted; anything else records a failure through the EXPECT below.
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url && url->starts_with(prefix));
  // With no URL the failure is already recorded and an empty Image stands for the picture.
  if (!url) return {};
  const std::string text = url->substr(prefix.size());
  std::string bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    // Padding ends the data: whatever bits are still pending are fewer than eight and are dropped.
    if (c == '=') break;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each character adds six bits; older bits shift out of the 32-bit group harmlessly, because
    // at most fourteen low bits are read.
    group = (group << 6) | static_cast<uint32_t>(alphabet.find(c));
    bits += 6;
    // A byte is emitted whenever eight bits are pending. For example, four characters give 24 bits
    // and so three bytes, which leaves bits at 0.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  // The decoded bytes are handed to the general decoder, which has to recognise them as PNG from
  // their content.
  auto image = image_codec::decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_TRUE(image) << image.error().text();
  // On a decode failure an empty Image is returned, so a test's later checks fail instead of the
  // helper stopping the test.
  return image ? *image : Image{};
}

TEST(PageCount, CountsPagesAndNeedsTheUserPassword) {
  fixtures::TempFolder folder;
  const auto plain = fixtures::write(*fixtures::document(3), folder / "plain.pdf");
  const auto locked =
      fixtures::write(*fixtures::document(2), folder / "locked.pdf",
                      {.encryption = fixtures::Encryption::aes_256, .user_password = "pw"});
  // Only an owner password is set, so the file must open with no password at all; page_count below
  // expects 4.
  const auto owner_only = fixtures::write(*fixtures::document(4), folder / "owner.pdf",
                                          {.encryption = fixtures::Encryption::aes_128});
  EXPECT_EQ(pdf_tools::page_count(plain, std::nullopt), 3u);
  // The error text joins a code and a message with '|'; page_previews and export_scanned_pages
  // report the same text for the same locked file.
  EXPECT_EQ(pdf_tools::page_count(locked, std::nullopt).error().text(),
            "encrypted_pdf|Password required");
  EXPECT_EQ(pdf_tools::page_count(locked, "pw"), 2u);
  EXPECT_EQ(pdf_tools::page_count(owner_only, std::nullopt), 4u);
  EXPECT_EQ(pdf_tools::page_previews(locked, std::nullopt, 5).error().text(),
            "encrypted_pdf|Password required");
  EXPECT_EQ(pdf_tools::page_previews(locked, "pw", 5)->size(), 2u);
  EXPECT_EQ(pdf_tools::export_scanned_pages(locked, folder / "out", std::nullopt).error().text(),
            "encrypted_pdf|Password required");
}

TEST(PagePreviews, TheLimitIsClampedToOneThroughTwoHundred) {
  fixtures::TempFolder folder;
  const auto three = fixtures::write(*fixtures::document(3), folder / "three.pdf");
  const auto many = fixtures::write(*fixtures::document(205), folder / "many.pdf");
  // Each tuple holds a file, the requested limit and the expected count: 0 rises to 1, a limit
  // past the page count gives every page, and 205 pages stop at 200.
  const std::tuple<fs::path, size_t, size_t> cases[] = {{three, 0, 1},    {three, 2, 2},
                                                        {three, 3, 3},    {three, 500, 3},
                                                        {many, 500, 200}, {many, 201, 200}};
  for (const auto& [path, limit, expected] : cases) {
    auto previews = pdf_tools::page_previews(path, std::nullopt, limit);
    ASSERT_TRUE(previews) << previews.error().text();
    ASSERT_EQ(previews->size(), expected) << limit;
    // The last preview's page number equals the count, so previews start at page 1 with no gaps.
    EXPECT_EQ(previews->back().page, expected);
  }
}

TEST(PagePreviews, SizeComesFromThePagesOwnMediaBox) {
  fixtures::TempFolder folder;
  auto pdf = fixtures::document(0);
  const char* boxes[] = {"[0 0 612 792.7]",    "[612 792 0 0]",      "[0 0 612]",
                         "[0 0 /A 612 792]",   "[-10.5 0 100.9 50]", "[0 0 (wide) 5]",
                         "[0 0 99999999999 5]"};
  for (const char* box : boxes) {
    // Each box replaces the default MediaBox of a fresh page, so preview i comes from boxes[i].
    fixtures::add_page(*pdf, "").replaceKey("/MediaBox", QPDFObjectHandle::parse(box));
  }
  fixtures::add_page(*pdf, "").replaceKey(
      "/MediaBox", pdf->makeIndirectObject(QPDFObjectHandle::parse("[0 0 300 400]")));
  QPDFObjectHandle inherited = fixtures::add_page(*pdf, "");
  // Inheriting from the page tree is not used either; with its own box removed, this page also
  // falls back to 595 x 842 (index 8).
  inherited.removeKey("/MediaBox");
  pdf->getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 400]"));
  const auto path = fixtures::write(*pdf, folder / "boxes.pdf");
  auto previews = pdf_tools::page_previews(path, std::nullopt, 50);
  ASSERT_TRUE(previews) << previews.error().text();
  // Worked cases: 792.7 truncates to 792; swapped corners give the same size; three numbers fall
  // back to 595 x 842; the name /A is passed over, so 612 x 792 remains; 100.9 - (-10.5) = 111.4
  // gives 111; a string leaves three numbers and so the fallback; 99999999999 saturates at the
  // uint32 maximum.
  const std::pair<uint32_t, uint32_t> expected[] = {{612, 792},       {612, 792}, {595, 842},
                                                    {612, 792},       {111, 50},  {595, 842},
                                                    {4294967295u, 5}, {595, 842}, {595, 842}};
  ASSERT_EQ(previews->size(), std::size(expected));
  for (size_t i = 0; i < previews->size(); ++i) {
    EXPECT_EQ((*previews)[i].width, expected[i].first) << i;
    EXPECT_EQ((*previews)[i].height, expected[i].second) << i;
    // These pages hold no images, so no preview picture is made.
    EXPECT_FALSE((*previews)[i].image_data_url);
  }
  // A missing picture is written to JSON as an explicit null under the camelCase key.
  EXPECT_EQ(pdf_tools::to_json((*previews)[0]).dump(),
            R"({"page":1,"width":612,"height":792,"imageDataUrl":null})");
}

TEST(PagePreviews, ShowTheLargestImageFittedIntoTheBox) {
  fixtures::TempFolder folder;
  auto pdf = fixtures::document(0);
  // A scanned A4 page at 300 dpi.
  fixtures::add_image_page(*pdf, jpeg_image(*pdf, fixtures::photo_like(2480, 3508)), 595, 842);
  // A small grey Flate image is enlarged and stays grey.
  fixtures::add_image_page(*pdf, grey_flate_image(*pdf, solid(100, 100, PixelFormat::gray8, {70})),
                           100, 100);
  // Equal areas: the one listed last (Im1 after Im0) is shown.
  QPDFObjectHandle equal = fixtures::add_image_page(
      *pdf, jpeg_image(*pdf, solid(40, 10, PixelFormat::rgb8, {250, 0, 0})), 40, 10);
  // The 40 x 10 and 20 x 20 images both cover 400 pixels, so the tie goes to Im1, the blue one.
  equal.getKey("/Resources")
      .getKey("/XObject")
      .replaceKey("/Im1", jpeg_image(*pdf, solid(20, 20, PixelFormat::rgb8, {0, 0, 250})));
  // The largest image is CCITT fax data: no picture, although a small JPEG is there too.
  QPDFObjectHandle fax = fixtures::add_image_page(
      *pdf, fixtures::image_stream(*pdf, "fax", 3000, 3000, "<< /Filter /CCITTFaxDecode >>"), 595,
      842);
  // The 3000 x 3000 fax image is chosen as the largest even though it cannot be shown, so the page
  // gets no picture rather than the 30 x 30 logo.
  fax.getKey("/Resources")
      .getKey("/XObject")
      .replaceKey("/Logo", jpeg_image(*pdf, solid(30, 30, PixelFormat::rgb8, {9, 9, 9})));
  // A declared area that overflows saturates and stays the largest.
  QPDFObjectHandle huge = fixtures::add_image_page(
      *pdf, jpeg_image(*pdf, solid(30, 30, PixelFormat::rgb8, {9, 9, 9})), 30, 30);
  // 2^62 times 4 overflows 64 bits; the area saturates, so /Zz is still picked. Its stream data is
  // not valid Flate, so preview 4 has no picture.
  huge.getKey("/Resources")
      .getKey("/XObject")
      .replaceKey("/Zz", fixtures::image_stream(
                             *pdf, "x", 10, 10,
                             "<< /Width 4611686018427387904 /Height 4 /Filter /FlateDecode >>"));
  fixtures::add_page(*pdf, "BT ET");  // text only
  const auto path = fixtures::write(*pdf, folder / "scan.pdf");

  auto previews = pdf_tools::page_previews(path, std::nullopt, 10);
  ASSERT_TRUE(previews) << previews.error().text();
  // Six pages: scan, grey, equal, fax, huge, text.
  ASSERT_EQ(previews->size(), 6u);
  const Image scan = data_url_picture((*previews)[0].image_data_url);
  // The scan keeps its aspect: 2480 x 3508 becomes 198 x 280, and the 100 x 100 grey becomes 220 x
  // 220. Both fit a box 220 wide and 280 high.
  EXPECT_EQ(scan.width, 198u);
  EXPECT_EQ(scan.height, 280u);
  EXPECT_EQ(scan.format, PixelFormat::rgb8);
  const Image grey = data_url_picture((*previews)[1].image_data_url);
  EXPECT_EQ(grey.width, 220u);
  EXPECT_EQ(grey.height, 220u);
  EXPECT_EQ(grey.format, PixelFormat::gray8);
  // The grey stays single-channel and keeps its value through scaling.
  EXPECT_EQ(grey.pixels[0], 70);
  const Image blue = data_url_picture((*previews)[2].image_data_url);
  EXPECT_EQ(blue.width, 220u);  // the 20 x 20 one
  // Byte 2 is the blue channel of the first rgb8 pixel.
  EXPECT_GT(blue.pixels[2], 200);
  EXPECT_FALSE((*previews)[3].image_data_url);
  EXPECT_FALSE((*previews)[4].image_data_url);
  EXPECT_FALSE((*previews)[5].image_data_url);
  // The text-only page uses add_page's default 612-wide box.
  EXPECT_EQ((*previews)[5].width, 612u);
}

// A JPEG image object of 20 x 20 pixels in one colour, as a file stores it.
std::string jpeg_image_object(std::vector<uint8_t> colour) {
  const std::string jpeg = jpeg_of(solid(20, 20, PixelFormat::rgb8, std::move(colour)));
  // /Length is the JPEG's byte count, so the object text can be placed verbatim into a handmade
  // file.
  return "<< /Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
         std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
}

struct ListingCase {
  const char* name;
  std::string resources;       // the page's "Resources" entry
  std::string extra;           // object 6, when a case needs one
  std::set<size_t> packed;     // objects stored in an object stream
  std::optional<char> picked;  // 'r' for object 4 (red), 'b' for object 5 (blue); none: no image
};

// The listing reads the page's "XObject" entries as the file writes them: a tie goes to the
// image written last (the object model sorts entries by name), and an entry that is null or
// names a missing object makes the whole listing fail.
TEST(PagePreviews, TiesGoToTheImageWrittenLastAndEveryEntryMustNameAStream) {
  const ListingCase cases[] = {
      {"written Zed, Alpha", "<< /XObject << /Zed 5 0 R /Alpha 4 0 R >> >>", "", {}, 'r'},
      {"written Alpha, Zed", "<< /XObject << /Alpha 5 0 R /Zed 4 0 R >> >>", "", {}, 'r'},
      {"a key written twice keeps its last place",
       "<< /XObject << /Alpha 5 0 R /Zed 4 0 R /Alpha 5 0 R >> >>",
       "",
       {},
       'b'},
      {"XObject dictionary of its own",
       "<< /XObject 6 0 R >>",
       "<< /Zed 5 0 R /Alpha 4 0 R >>",
       {},
       'r'},
      {"Resources of its own", "6 0 R", "<< /XObject << /Zed 5 0 R /Alpha 4 0 R >> >>", {}, 'r'},
      {"page in an object stream", "<< /XObject << /Zed 5 0 R /Alpha 4 0 R >> >>", "", {3}, 'r'},
      {"XObject dictionary in an object stream",
       "<< /XObject 6 0 R >>",
       "<< /Zed 4 0 R /Alpha 5 0 R >>",
       {3, 6},
       'b'},
      {"a null entry", "<< /XObject << /Im0 4 0 R /Nothing null >> >>", "", {}, std::nullopt},
      {"an entry naming a missing object",
       "<< /XObject << /Im0 4 0 R /Gone 99 0 R >> >>",
       "",
       {},
       std::nullopt},
  };
  fixtures::TempFolder folder;
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Vector index i becomes object i + 1: catalog 1, pages 2, page 3, red 4, blue 5 and the
    // optional extra 6. The numbers in resources, extra and packed rely on this.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Resources " + c.resources + " >>",
        jpeg_image_object({250, 0, 0}),
        jpeg_image_object({0, 0, 250}),
    };
    if (!c.extra.empty()) objects.push_back(c.extra);
    // A case with objects to pack goes through the object-stream writer; the others are written as
    // plain objects.
    const std::string file = c.packed.empty() ? fixtures::handmade_pdf(objects, "/Root 1 0 R")
                                              : fixtures::handmade_pdf_with_object_stream(
                                                    objects, c.packed, "/Root 1 0 R");
    const auto path = fixtures::spit(folder / "listing.pdf", file);
    // A limit of 1 covers the file's only page.
    auto previews = pdf_tools::page_previews(path, std::nullopt, 1);
    ASSERT_TRUE(previews) << previews.error().text();
    ASSERT_EQ(previews->size(), 1u);
    const auto& url = previews->front().image_data_url;
    EXPECT_EQ(url.has_value(), c.picked.has_value());
    auto exported = pdf_tools::export_scanned_pages(path, folder / "export", std::nullopt);
    // Export succeeds exactly when the preview found an image, so both read the listing the same
    // way; null and missing entries make both fail.
    EXPECT_EQ(exported.has_value(), c.picked.has_value());
    // Clearing the export folder keeps each case's names free, so no case sees files left by the
    // one before.
    fs::remove_all(folder / "export");
    if (!c.picked || !url) continue;
    const Image picture = data_url_picture(url);
    ASSERT_EQ(picture.format, PixelFormat::rgb8);
    EXPECT_EQ(picture.pixels[0] > 200, *c.picked == 'r');
    EXPECT_EQ(picture.pixels[2] > 200, *c.picked == 'b');
  }
}

// A scan of three pages: a JPEG, text only, a grey Flate image.
fs::path scan_pdf(const fs::path& path, int image_pages = 0) {
  auto pdf = fixtures::document(0);
  fixtures::add_image_page(*pdf, jpeg_image(*pdf, fixtures::photo_like(40, 30)), 40, 30);
  fixtures::add_page(*pdf, "BT ET");
  fixtures::add_image_page(*pdf, grey_flate_image(*pdf, solid(20, 10, PixelFormat::gray8, {33})),
                           20, 10);
  for (int i = 0; i < image_pages; ++i) {
    fixtures::add_image_page(*pdf, jpeg_image(*pdf, fixtures::photo_like(8, 8)), 8, 8);
  }
  return fixtures::write(*pdf, path);
}

bool pngfix_accepts(const fs::path& png) {
  // Only the exit status of pngfix is checked.
  return fixtures::run_program("/usr/bin/pngfix", {png.string()}).status == 0;
}

TEST(ExportScannedPages, WritesFullSizePngsWithNumberedNamesAndNeverOverwrites) {
  fixtures::TempFolder folder;
  const auto input = scan_pdf(folder / "scan.pdf");
  // Neither folder exists yet, so export has to create the nested path.
  const auto out = folder / "deep" / "pages";
  auto first = pdf_tools::export_scanned_pages(input, out, std::nullopt);
  ASSERT_TRUE(first) << first.error().text();
  // Names are <stem>-page-<n>.png, and the text-only page 2 is skipped.
  EXPECT_EQ(*first, (std::vector<fs::path>{out / "scan-page-1.png", out / "scan-page-3.png"}));
  // The files keep each image's full pixel size and its format, colour or grey.
  const std::tuple<fs::path, uint32_t, uint32_t, PixelFormat> files[] = {
      {out / "scan-page-1.png", 40, 30, PixelFormat::rgb8},
      {out / "scan-page-3.png", 20, 10, PixelFormat::gray8}};
  for (const auto& [path, width, height, format] : files) {
    EXPECT_TRUE(pngfix_accepts(path)) << path;
    auto image = image_codec::decode_file(path);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->format, format);
  }
  auto second = pdf_tools::export_scanned_pages(input, out, std::nullopt);
  ASSERT_TRUE(second) << second.error().text();
  // A name already taken gets -2 before the extension instead of being overwritten.
  EXPECT_EQ(*second, (std::vector<fs::path>{out / "scan-page-1-2.png", out / "scan-page-3-2.png"}));

  const auto dotted = fixtures::spit(folder / "report.final.pdf", fixtures::slurp(input));
  // Only the last extension is dropped from the stem, so report.final stays whole.
  EXPECT_EQ(pdf_tools::export_scanned_pages(dotted, out, std::nullopt)->front(),
            out / "report.final-page-1.png");
  const auto odd = fixtures::spit(folder / "\xff\xfe.pdf", fixtures::slurp(input));
  // A stem whose bytes are not valid UTF-8 is replaced by document.
  EXPECT_EQ(pdf_tools::export_scanned_pages(odd, out, std::nullopt)->front(),
            out / "document-page-1.png");
}

TEST(ExportScannedPages, FailuresAndWhatTheyLeave) {
  fixtures::TempFolder folder;
  // Text only: the folder is made, nothing is written.
  const auto text = fixtures::write(*fixtures::document(2), folder / "text.pdf");
  EXPECT_EQ(pdf_tools::export_scanned_pages(text, folder / "empty", std::nullopt).error().text(),
            "unsupported_pages|No directly extractable scanned page images were found");
  // The output folder is created before the search for images fails, and it is left in place.
  EXPECT_TRUE(fs::is_directory(folder / "empty"));
  EXPECT_TRUE(fs::is_empty(folder / "empty"));

  // Links planted under the next names (one dangling, one to a file of someone else's) are
  // passed over: nothing is written through them and they stay as they were.
  const auto input = scan_pdf(folder / "scan.pdf", 1);
  const auto out = folder / "out";
  fs::create_directories(out);
  const auto theirs = fixtures::spit(folder / "theirs.png", "someone else's");
  // A dangling link counts as taken even though its target does not exist.
  fs::create_symlink(folder / "no-such-folder" / "x.png", out / "scan-page-1.png");
  fs::create_symlink(theirs, out / "scan-page-3.png");
  auto written = pdf_tools::export_scanned_pages(input, out, std::nullopt);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(*written, (std::vector<fs::path>{out / "scan-page-1-2.png", out / "scan-page-3-2.png",
                                             out / "scan-page-4.png"}));
  // Nothing was written through the dangling link, so its missing folder was never created.
  EXPECT_FALSE(fs::exists(folder / "no-such-folder"));
  EXPECT_EQ(fixtures::slurp(theirs), "someone else's");
  // The planted links are still listed next to the new files.
  EXPECT_EQ(fixtures::file_names(out),
            (std::vector<std::string>{"scan-page-1-2.png", "scan-page-1.png", "scan-page-3-2.png",
                                      "scan-page-3.png", "scan-page-4.png"}));
  fs::remove_all(out);
  fs::create_directories(out);

  // Every name of page 3 taken: the earlier page's file stays.
  const auto full = folder / "full";
  // A folder under the base name counts as taken, just like a file.
  fs::create_directories(full / "scan-page-3.png");  // a folder counts as taken
  // With suffixes -2 through -9999 also filled, page 3 has no name left.
  for (int i = 2; i <= 9999; ++i)
    fixtures::spit(full / ("scan-page-3-" + std::to_string(i) + ".png"), "");
  auto no_name = pdf_tools::export_scanned_pages(input, full, std::nullopt);
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error().text(), "Could not find an available image output name");
  // Page 1 was written before page 3 failed, and its file is not removed.
  EXPECT_TRUE(fs::exists(full / "scan-page-1.png"));

  EXPECT_EQ(
      pdf_tools::export_scanned_pages(folder / "missing.pdf", out, std::nullopt).error().text(),
      "invalid_pdf|IO error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarnwick
