// Which image streams qualify for decoding, and the graphic and neutral-colour judgements at
// their exact thresholds.
#include "detail/image_qualification.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include <qpdf/Buffer.hh>

#include "support/image_fixtures.h"

namespace tarnwick {
namespace {

using engine::detail::Reduction;
using image_codec::Image;
using image_codec::ImageSize;
using image_codec::PixelFormat;

// Compresses with zlib at level 9 into a buffer of the worst-case size from compressBound;
// compress2 sets size to the bytes actually written, and resize trims the buffer to that length.
// The result is a zlib stream of the kind a /FlateDecode filter reads.
std::string deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

using Names = std::optional<std::vector<std::string>>;

// dict_names accepts only a direct name or an array made only of direct names, and returns them
// without the leading slash. An empty array yields an empty list, which is distinct from nullopt.
// A string, a non-name array item, an indirect reference, or an array holding one all yield
// nullopt.
TEST(DictNames, AcceptOnlyDirectNamesAndArraysOfDirectNames) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  // Making the name an indirect object turns its handle into a reference, so the last two cases
  // show that references are not followed, even inside an array.
  const QPDFObjectHandle name = pdf->makeIndirectObject(QPDFObjectHandle::newName("/FlateDecode"));
  const std::pair<QPDFObjectHandle, Names> cases[] = {
      {QPDFObjectHandle::newName("/FlateDecode"), Names{{"FlateDecode"}}},
      {QPDFObjectHandle::parse("[/FlateDecode]"), Names{{"FlateDecode"}}},
      {QPDFObjectHandle::parse("[/FlateDecode /DCTDecode]"), Names{{"FlateDecode", "DCTDecode"}}},
      {QPDFObjectHandle::parse("[]"), Names{std::vector<std::string>{}}},
      {QPDFObjectHandle::parse("[/FlateDecode 1]"), std::nullopt},
      {QPDFObjectHandle::parse("(FlateDecode)"), std::nullopt},
      {name, std::nullopt},
      {QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{name}), std::nullopt},
  };
  // Each case gets a fresh dictionary holding only /Filter, and the unparsed filter is streamed
  // into the message so a failure names its case.
  for (auto [filter, expected] : cases) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Filter", filter);
    EXPECT_EQ(engine::detail::dict_names(dict), expected) << filter.unparse();
  }
  // With no /Filter key at all, the result is nullopt rather than an empty list.
  EXPECT_EQ(engine::detail::dict_names(QPDFObjectHandle::newDictionary()), std::nullopt);

  QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /A /DeviceRGB /B [/DeviceRGB] /C 5 >>");
  // /D is the same name but held as an indirect object from the document, so dict_name is checked
  // against a reference as well as against an array, a number and a missing key.
  dict.replaceKey("/D", pdf->makeIndirectObject(QPDFObjectHandle::newName("/DeviceRGB")));
  EXPECT_EQ(engine::detail::dict_name(dict, "/A"), "DeviceRGB");
  for (const char* key : {"/B", "/C", "/D", "/Missing"}) {
    EXPECT_EQ(engine::detail::dict_name(dict, key), std::nullopt) << key;
  }
}

// One variation on the baseline 10 x 10 Flate RGB image stream. change edits that stream in place,
// and expected gives the pixel format decode_supported_image must report.
struct QualificationCase {
  const char* name;
  std::function<void(QPDF&, QPDFObjectHandle)> change;  // applied to the stream
  std::optional<PixelFormat> expected;                  // nothing: does not qualify
};

// Parses the value from PDF syntax, so arrays, reals and out-of-range integers can be written as
// they appear in a file.
void set(QPDFObjectHandle stream, const std::string& key, const std::string& value) {
  stream.getDict().replaceKey(key, QPDFObjectHandle::parse(value));
}

// Byte i is i * 13 truncated to 8 bits (i = 20 gives 260, stored as 4). This gives varied,
// non-repeating-looking samples, so an exact comparison catches reordered or dropped bytes.
std::string rgb_samples(size_t count) {
  std::string samples(count, '\0');
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<char>(i * 13);
  return samples;
}

// Adds entries as a file holds them: parsed within the document, so that null values and
// references to missing objects stay (setting a key to null would remove it).
void add_stored(QPDF& pdf, QPDFObjectHandle stream, const std::string& entries) {
  // Parsing against &pdf lets "99 0 R" be a reference within the document. Because the entries are
  // parsed rather than set, null values stay in the dictionary. Existing stream entries are then
  // copied over the parsed ones, so they win on a clash.
  QPDFObjectHandle dict = QPDFObjectHandle::parse(&pdf, "<< " + entries + " >>");
  for (const auto& [key, value] : stream.getDict().getDictAsMap()) dict.replaceKey(key, value);
  stream.replaceDict(dict);
}

// Swaps in new stored bytes while keeping the current /Filter and /DecodeParms. The caller must
// therefore pass bytes that are already encoded for them, such as deflate output.
void with_data(QPDFObjectHandle stream, const std::string& stored) {
  stream.replaceStreamData(stored, stream.getDict().getKey("/Filter"),
                           stream.getDict().getKey("/DecodeParms"));
}

TEST(DecodeSupportedImage, QualifiesOnlyExactEightBitUnmaskedJpegOrFlateImages) {
  const std::string cmyk_jpeg = fixtures::jpeg_file(10, 10, std::vector<uint8_t>(400, 60),
                                                    {.colour = fixtures::JpegColour::cmyk});
  // Each case changes one thing about a 10 x 10 /DeviceRGB Flate stream whose data inflates to
  // exactly 300 bytes (10 * 10 * 3). Per the expectations, 299 or 301 bytes fail, and so does any
  // /SMask or /Mask key, even when it is null or names a missing object, while other null keys do
  // not. Among the BitsPerComponent values, only 16 and 1 are expected to reject. A missing, real,
  // 2^32 or negative value still qualifies as rgb8.
  const QualificationCase cases[] = {
      {"Flate RGB with 300 bytes", [](QPDF&, QPDFObjectHandle) {}, PixelFormat::rgb8},
      {"Filter as a one-name array",
       [](QPDF&, QPDFObjectHandle s) { set(s, "/Filter", "[/FlateDecode]"); }, PixelFormat::rgb8},
      {"299 bytes", [](QPDF&, QPDFObjectHandle s) { with_data(s, deflate(rgb_samples(299))); },
       std::nullopt},
      {"301 bytes", [](QPDF&, QPDFObjectHandle s) { with_data(s, deflate(rgb_samples(301))); },
       std::nullopt},
      {"grey with 100 bytes",
       [](QPDF&, QPDFObjectHandle s) {
         set(s, "/ColorSpace", "/DeviceGray");
         // A grey image of 10 x 10 needs 10 * 10 * 1 = 100 samples.
         with_data(s, deflate(rgb_samples(100)));
       },
       PixelFormat::gray8},
      {"PNG predictor in DecodeParms",
       [](QPDF&, QPDFObjectHandle s) {
         std::string rows;
         // Each of the 10 rows starts with a PNG filter-type byte of 0 (no filtering) followed by
         // 30 samples (10 columns * 3 colours). That is 310 bytes before compression, and the
         // predictor turns them back into 300 samples.
         for (int y = 0; y < 10; ++y) rows += '\0' + rgb_samples(30);
         set(s, "/DecodeParms", "<< /Predictor 15 /Colors 3 /Columns 10 >>");
         with_data(s, deflate(rows));
       },
       PixelFormat::rgb8},
      {"Flate then DCT",
       [](QPDF&, QPDFObjectHandle s) { set(s, "/Filter", "[/FlateDecode /DCTDecode]"); },
       std::nullopt},
      {"LZW", [](QPDF&, QPDFObjectHandle s) { set(s, "/Filter", "/LZWDecode"); }, std::nullopt},
      {"JPEG 2000", [](QPDF&, QPDFObjectHandle s) { set(s, "/Filter", "/JPXDecode"); },
       std::nullopt},
      {"CCITT fax", [](QPDF&, QPDFObjectHandle s) { set(s, "/Filter", "/CCITTFaxDecode"); },
       std::nullopt},
      {"filter by reference",
       [](QPDF& pdf, QPDFObjectHandle s) {
         // A /Filter given as a reference is rejected, as dict_names rejects it.
         s.getDict().replaceKey("/Filter",
                                pdf.makeIndirectObject(QPDFObjectHandle::newName("/FlateDecode")));
       },
       std::nullopt},
      {"no filter, samples stored plainly",
       [](QPDF&, QPDFObjectHandle s) {
         // Without a filter the plain 300 samples are the right size, but the stream is still
         // expected not to qualify.
         s.replaceStreamData(rgb_samples(300), QPDFObjectHandle::newNull(),
                             QPDFObjectHandle::newNull());
       },
       std::nullopt},
      {"empty filter array",
       [](QPDF&, QPDFObjectHandle s) {
         // An empty filter array likewise does not qualify.
         s.replaceStreamData(rgb_samples(300), QPDFObjectHandle::parse("[]"),
                             QPDFObjectHandle::newNull());
       },
       std::nullopt},
      {"damaged Flate data", [](QPDF&, QPDFObjectHandle s) { with_data(s, "not zlib at all"); },
       std::nullopt},
      {"BitsPerComponent 16", [](QPDF&, QPDFObjectHandle s) { set(s, "/BitsPerComponent", "16"); },
       std::nullopt},
      {"BitsPerComponent 1", [](QPDF&, QPDFObjectHandle s) { set(s, "/BitsPerComponent", "1"); },
       std::nullopt},
      {"BitsPerComponent missing",
       [](QPDF&, QPDFObjectHandle s) { s.getDict().removeKey("/BitsPerComponent"); },
       PixelFormat::rgb8},
      {"BitsPerComponent real",
       [](QPDF&, QPDFObjectHandle s) { set(s, "/BitsPerComponent", "8.5"); }, PixelFormat::rgb8},
      {"BitsPerComponent 2^32",
       [](QPDF&, QPDFObjectHandle s) { set(s, "/BitsPerComponent", "4294967296"); },
       PixelFormat::rgb8},
      {"BitsPerComponent negative",
       [](QPDF&, QPDFObjectHandle s) { set(s, "/BitsPerComponent", "-8"); }, PixelFormat::rgb8},
      {"SMask",
       [](QPDF& pdf, QPDFObjectHandle s) { s.getDict().replaceKey("/SMask", pdf.newStream("x")); },
       std::nullopt},
      {"Mask array", [](QPDF&, QPDFObjectHandle s) { set(s, "/Mask", "[0 1 0 1 0 1]"); },
       std::nullopt},
      {"SMask null", [](QPDF& pdf, QPDFObjectHandle s) { add_stored(pdf, s, "/SMask null"); },
       std::nullopt},
      {"Mask null", [](QPDF& pdf, QPDFObjectHandle s) { add_stored(pdf, s, "/Mask null"); },
       std::nullopt},
      {"SMask naming a missing object",
       [](QPDF& pdf, QPDFObjectHandle s) { add_stored(pdf, s, "/SMask 99 0 R"); }, std::nullopt},
      {"Mask naming a missing object",
       [](QPDF& pdf, QPDFObjectHandle s) { add_stored(pdf, s, "/Mask 99 0 R"); }, std::nullopt},
      {"another key null",
       [](QPDF& pdf, QPDFObjectHandle s) { add_stored(pdf, s, "/Masks null /Intent null"); },
       PixelFormat::rgb8},
      {"Width 0", [](QPDF&, QPDFObjectHandle s) { set(s, "/Width", "0"); }, std::nullopt},
      {"negative Width", [](QPDF&, QPDFObjectHandle s) { set(s, "/Width", "-10"); }, std::nullopt},
      {"Width real", [](QPDF&, QPDFObjectHandle s) { set(s, "/Width", "10.0"); }, std::nullopt},
      {"Height 2^32", [](QPDF&, QPDFObjectHandle s) { set(s, "/Height", "4294967296"); },
       std::nullopt},
      {"Width by reference",
       [](QPDF& pdf, QPDFObjectHandle s) {
         // A reference is not accepted for /Width, even though it resolves to the correct 10.
         s.getDict().replaceKey("/Width", pdf.makeIndirectObject(QPDFObjectHandle::newInteger(10)));
       },
       std::nullopt},
      {"CMYK Flate", [](QPDF&, QPDFObjectHandle s) { set(s, "/ColorSpace", "/DeviceCMYK"); },
       std::nullopt},
      {"ICC-based Flate",
       [](QPDF& pdf, QPDFObjectHandle s) {
         // An ICC-based colour space rejects Flate data. The JPEG case further down expects it to
         // be accepted, taking its format from the JPEG.
         s.getDict().replaceKey(
             "/ColorSpace", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                QPDFObjectHandle::newName("/ICCBased"), pdf.newStream("profile")}));
       },
       std::nullopt},
      {"colour space by reference",
       [](QPDF& pdf, QPDFObjectHandle s) {
         // A colour space given as a reference is rejected, just like a referenced filter or
         // width.
         s.getDict().replaceKey("/ColorSpace",
                                pdf.makeIndirectObject(QPDFObjectHandle::newName("/DeviceRGB")));
       },
       std::nullopt},
      {"CMYK JPEG",
       [&](QPDF&, QPDFObjectHandle s) {
         // A CMYK JPEG is expected to qualify and to come out as rgb8.
         s.replaceStreamData(cmyk_jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
         set(s, "/ColorSpace", "/DeviceCMYK");
       },
       PixelFormat::rgb8},
      {"CMYK JPEG with a Decode array",
       [&](QPDF&, QPDFObjectHandle s) {
         // The same CMYK JPEG with a /Decode array, whose pairs all run 1 to 0, is expected not to
         // qualify.
         s.replaceStreamData(cmyk_jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
         set(s, "/ColorSpace", "/DeviceCMYK");
         set(s, "/Decode", "[1 0 1 0 1 0 1 0]");
       },
       std::nullopt},
      {"JPEG under an ICC-based colour space",
       [](QPDF& pdf, QPDFObjectHandle s) {
         const Image grey{10, 10, PixelFormat::gray8, std::vector<uint8_t>(100, 77)};
         // A grey JPEG under /ICCBased is expected to decode as gray8, so the format follows the
         // JPEG's own components rather than the colour space.
         const auto jpeg = image_codec::encode_jpeg(grey, 80).value();
         s.replaceStreamData(std::string(jpeg.begin(), jpeg.end()),
                             QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
         s.getDict().replaceKey(
             "/ColorSpace", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                QPDFObjectHandle::newName("/ICCBased"), pdf.newStream("profile")}));
       },
       PixelFormat::gray8},
      {"damaged JPEG",
       [&](QPDF&, QPDFObjectHandle s) {
         // Keeping only the first 30 bytes leaves a JPEG cut off before its image data, which must
         // not qualify.
         s.replaceStreamData(cmyk_jpeg.substr(0, 30), QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
       },
       std::nullopt},
  };
  // A new document per case keeps each change from leaking into the next one.
  for (const QualificationCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = QPDF::create();
    pdf->emptyPDF();
    QPDFObjectHandle stream =
        fixtures::image_stream(*pdf, deflate(rgb_samples(300)), 10, 10,
                               "<< /Filter /FlateDecode /ColorSpace /DeviceRGB >>");
    c.change(*pdf, stream);
    // The dictionary and raw bytes are captured after the change but before decoding, so the final
    // checks prove that decode_supported_image leaves the stream untouched.
    const std::string dict_before = stream.getDict().unparse();
    const auto raw_before = stream.getRawStreamData();
    const std::string bytes_before(reinterpret_cast<const char*>(raw_before->getBuffer()),
                                   raw_before->getSize());
    auto decoded = engine::detail::decode_supported_image(stream);
    // Presence must match in both directions. Format and size are checked only when both sides say
    // the image qualifies.
    EXPECT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded && c.expected) {
      EXPECT_EQ(decoded->image.format, *c.expected);
      EXPECT_EQ(decoded->image.width, 10u);
      EXPECT_EQ(decoded->image.height, 10u);
      // With no size callback, the full size equals the decoded width.
      EXPECT_EQ(decoded->full_size.width, 10u);
    }
    EXPECT_EQ(stream.getDict().unparse(), dict_before);
    const auto raw_after = stream.getRawStreamData();
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(raw_after->getBuffer()), raw_after->getSize()),
        bytes_before);
  }
  // A plain dictionary that is not a stream does not qualify.
  EXPECT_EQ(engine::detail::decode_supported_image(QPDFObjectHandle::parse("<< /Width 1 >>")),
            std::nullopt);
}

TEST(DecodeSupportedImage, FlateSamplesAreTakenExactlyAndJpegsCanBeDecodedSmaller) {
  auto pdf = QPDF::create();
  pdf->emptyPDF();
  const std::string samples = rgb_samples(300);
  auto flate = fixtures::image_stream(*pdf, deflate(samples), 10, 10,
                                      "<< /Filter /FlateDecode /ColorSpace /DeviceRGB >>");
  // For Flate data the size callback's 1 x 1 request is not applied: all 300 samples come back
  // byte for byte.
  auto whole = engine::detail::decode_supported_image(flate, [](ImageSize) {
    return std::optional<ImageSize>(ImageSize{1, 1});
  });
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::string(whole->image.pixels.begin(), whole->image.pixels.end()), samples);

  const Image photo = fixtures::photo_like(800, 600);
  const auto jpeg = image_codec::encode_jpeg(photo, 80).value();
  auto dct = fixtures::image_stream(*pdf, std::string(jpeg.begin(), jpeg.end()), 800, 600,
                                    "<< /Filter /DCTDecode /ColorSpace /DeviceRGB >>");
  // Records the size that decode_supported_image passes to the callback, to check that it is the
  // image's full 800 x 600.
  ImageSize asked_with{};
  auto reduced = engine::detail::decode_supported_image(dct, [&](ImageSize full) {
    asked_with = full;
    return std::optional<ImageSize>(ImageSize{150, 100});
  });
  // Scaling by 2/8 gives 800 * 2 / 8 = 200 by 600 * 2 / 8 = 150, which covers 150 x 100. Scaling
  // by 1/8 would give 100 x 75, too short.
  ASSERT_TRUE(reduced);
  EXPECT_EQ(asked_with.width, 800u);
  EXPECT_EQ(asked_with.height, 600u);
  EXPECT_EQ(reduced->image.width, 200u);  // 2/8 is the smallest scale covering 150 x 100
  EXPECT_EQ(reduced->image.height, 150u);
  EXPECT_EQ(reduced->full_size.width, 800u);
  EXPECT_EQ(reduced->full_size.height, 600u);
  // A callback returning no size means the JPEG is decoded whole.
  auto full = engine::detail::decode_supported_image(
      dct, [](ImageSize) { return std::optional<ImageSize>(); });
  ASSERT_TRUE(full);
  EXPECT_EQ(full->image.width, 800u);
}

// Rows of 320 pixels: `edges` alternations between black and yellow (ending on black), then a
// path of distinct colours, each 8 away from the last in red or green (no edges), then the
// last colour repeated. With `distinct_rows` every row is shifted by 8 in blue, which makes its
// colours its own without adding edges between rows.
Image graphic(uint32_t height, int colours_per_row, int edges, bool distinct_rows) {
  // With edges, black and yellow take two of the colours, otherwise black takes one, and the path
  // supplies the rest. Example: 96 colours with 72 edges gives a path of 94, laid out in 73 + 94 =
  // 167 of the 320 pixels.
  const int path_length = colours_per_row - (edges > 0 ? 2 : 1);
  Image image{320, height, PixelFormat::rgb8, {}};
  for (uint32_t y = 0; y < height; ++y) {
    // For rows 0 to 7, blue runs from 0 to 56. Vertically adjacent pixels then differ by 8 in blue
    // only, and each row's colours differ from every other row's.
    const uint8_t blue = distinct_rows ? static_cast<uint8_t>(8 * y) : 0;
    std::vector<uint8_t> last;
    for (int x = 0; x < 320; ++x) {
      std::vector<uint8_t> px;
      // Positions 0 to edges alternate, starting so that position edges is black. That gives
      // exactly `edges` black-yellow changes per row.
      if (x <= edges) {
        px = (edges - x) % 2 == 0 ? std::vector<uint8_t>{0, 0, blue}
                                  : std::vector<uint8_t>{255, 255, blue};
      } else if (x - edges - 1 < path_length) {
        // The path snakes in blocks of 32: i runs 0..31 for even j and 31..0 for odd j. So red
        // steps by 8 inside a block, and at a block boundary (t = 31 to 32, i stays 31) only green
        // steps by 8.
        const int t = x - edges - 1, j = t / 32, i = j % 2 == 0 ? t % 32 : 31 - t % 32;
        px = {static_cast<uint8_t>(8 * i), static_cast<uint8_t>(64 + 8 * j), blue};
      } else {
        px = last;
      }
      image.pixels.insert(image.pixels.end(), px.begin(), px.end());
      last = px;
    }
  }
  return image;
}

// Neighbour pairs are horizontal plus vertical: 319 * 5 + 320 * 4 = 2875 for five rows, and 69
// edges * 5 rows = 345. The expectations say up to 96 colours is always a graphic. Above that, the
// edge ratio must exceed 0.12 and the colour count must stay at or below 768.
TEST(LooksLikeGraphic, ColourCountAndEdgeRatioThresholdsAreExact) {
  // 320 x 5: 2875 neighbour pairs, so 345 edges are exactly 12 %.
  // 320 x 8: 4792 pairs; 576 edges are 12.02 %, 568 are 11.85 %.
  Image with_769 = graphic(8, 96, 72, true);
  // Offset of the bottom-right pixel. Adding 8 to its green byte creates a 769th colour without
  // adding an edge.
  const size_t last = with_769.pixels.size() - 3;
  with_769.pixels[last + 1] += 8;  // one more colour, 8 from both neighbours
  const std::pair<const char*, Image> cases[] = {
      {"96 colours, no edges", graphic(5, 96, 0, false)},
      {"96 colours, many edges", graphic(5, 96, 150, false)},
      {"97 colours, ratio exactly 0.12", graphic(5, 97, 69, false)},
      {"97 colours, ratio above 0.12", graphic(5, 97, 70, false)},
      {"768 colours, ratio just above 0.12", graphic(8, 96, 72, true)},
      {"768 colours, ratio below 0.12", graphic(8, 96, 71, true)},
      {"769 colours, ratio just above 0.12", with_769},
      {"photograph", fixtures::photo_like(640, 480)},
  };
  // Kept in the same order as cases.
  const bool expected[] = {true, true, false, true, true, false, false, false};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(engine::detail::looks_like_graphic(cases[i].second), expected[i]) << cases[i].first;
  }
  // An empty image is expected to count as a graphic.
  EXPECT_TRUE(engine::detail::looks_like_graphic(Image{0, 0, PixelFormat::rgb8, {}}));
}

// 256 x 25 (6400 pixels, its own thumbnail): `special` pixels of the first values in turn,
// the rest of the second values in turn.
Image neutral(int special, std::vector<uint8_t> special_values, std::vector<uint8_t> rest) {
  // 256 * 25 = 6400 pixels. Each value list is cycled by pixel index, so neutral(767, {45, 209},
  // ...) gives 767 midtones split between 45 and 209.
  Image image{256, 25, PixelFormat::gray8, {}};
  for (int i = 0; i < 6400; ++i) {
    image.pixels.push_back(i < special ? special_values[i % special_values.size()]
                                       : rest[i % rest.size()]);
  }
  return image;
}

// A pixel of (100, 100, 107) counts as chroma 7 and one of (100, 100, 106) as chroma 6. One
// chroma-6 pixel brings the mean to (6399 * 7 + 6) / 6400, about 6.9998, just under 7.
Image tinted(int chroma_six_pixels) {
  Image image{256, 25, PixelFormat::rgb8, {}};
  for (int i = 0; i < 6400; ++i) {
    const uint8_t blue = i < chroma_six_pixels ? 106 : 107;
    image.pixels.insert(image.pixels.end(), {100, 100, blue});
  }
  return image;
}

TEST(ReduceNeutralImage, ChromaAndMidtoneThresholdsAndSwitches) {
  // 45 and 209 are midtones, 44 and 210 are not; 768 of 6400 are exactly 12 %.
  const Image few_midtones = neutral(767, {45, 209}, {44, 210});
  // 768 / 6400 is exactly 12 %, while 767 is about 11.98 %.
  const Image many_midtones = neutral(768, {45, 209}, {44, 210});
  struct Case {
    const char* name;
    // Held by reference to the images built above, which outlive the cases array.
    const Image& image;
    bool grey, black_white;
    Reduction expected;
  };
  const Image mean_exactly_7 = tinted(0);
  const Image mean_below_7 = tinted(1);
  // Per the expectations, black-and-white needs fewer than 12 % midtones and takes priority when
  // both switches are on. Grey needs a chroma mean below 7. Nothing is made when the allowed
  // switches don't apply.
  const Case cases[] = {
      {"few midtones, both", few_midtones, true, true, Reduction::black_white},
      {"few midtones, black-and-white only", few_midtones, false, true, Reduction::black_white},
      {"few midtones, grey only", few_midtones, true, false, Reduction::grayscale},
      {"few midtones, neither", few_midtones, false, false, Reduction::none},
      {"12 % midtones, both", many_midtones, true, true, Reduction::grayscale},
      {"12 % midtones, black-and-white only", many_midtones, false, true, Reduction::none},
      {"chroma mean exactly 7", mean_exactly_7, true, true, Reduction::none},
      {"chroma mean just below 7", mean_below_7, true, true, Reduction::grayscale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reduced = engine::detail::reduce_neutral_image(c.image, c.grey, c.black_white);
    EXPECT_EQ(reduced.made, c.expected);
    // When no reduction is made, the pixels and format must come back unchanged. Otherwise the
    // result is always gray8.
    if (c.expected == Reduction::none) {
      EXPECT_EQ(reduced.image.pixels, c.image.pixels);
      EXPECT_EQ(reduced.image.format, c.image.format);
    } else {
      EXPECT_EQ(reduced.image.format, PixelFormat::gray8);
    }
  }
  const auto grey = engine::detail::reduce_neutral_image(mean_below_7, true, false);
  // The first pixel, (100, 100, 106), is expected to become grey 100.
  EXPECT_EQ(grey.image.pixels[0], 100);
}

TEST(ReduceNeutralImage, BlackAndWhiteMappingStretchesTheMiddle) {
  const std::vector<uint8_t> values = {44, 45, 128, 209, 210, 211, 0, 255};
  const std::vector<uint8_t> mapped = {0, 54, 155, 253, 255, 255, 0, 255};
  // Eight special pixels out of 6400 are far below 12 % midtones, so black-and-white applies.
  // Values at or below 44 map to 0, values at or above 210 map to 255, and those between are
  // spread out, for example 128 to 155.
  const auto reduced = engine::detail::reduce_neutral_image(neutral(8, values, {0}), false, true);
  ASSERT_EQ(reduced.made, Reduction::black_white);
  EXPECT_EQ(std::vector<uint8_t>(reduced.image.pixels.begin(), reduced.image.pixels.begin() + 8),
            mapped);
}

}  // namespace
}  // namespace tarnwick
