// The page the program embeds: every built file is in the table under its key and decompresses
// to exactly the built bytes, with the content type its extension names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "base/files.h"
#include "shell/app_config.h"
#include "shell/embedded_page.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Maps each regular file under the build output folder to its bytes, keyed by its path relative to
// that folder with forward slashes and a leading "/": dist/assets/index-a1.js becomes
// "/assets/index-a1.js", which is the key form the embedded table uses. Folders are skipped, and a
// file that cannot be read throws through value() and fails the test.
std::map<std::string, std::string> built_page_files() {
  std::map<std::string, std::string> files;
  const fs::path dist = TARNWICK_UI_DIST;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    files["/" + fs::relative(entry.path(), dist).generic_string()] =
        base::read_whole_file(entry.path()).value();
  }
  return files;
}

// The two whole maps are compared, so an extra, missing or differently keyed file fails the test
// just as different bytes do.
TEST(EmbeddedPage, HoldsExactlyTheBuiltFilesDecompressedUnchanged) {
  auto built = built_page_files();
  std::map<std::string, std::string> embedded;
  for (const auto& file : shell::embedded_page()) {
    auto bytes = shell::decompress(file);
    ASSERT_TRUE(bytes) << bytes.error().text();
    // Strictly less: every file must be smaller in the table than it is once decompressed.
    EXPECT_LT(file.compressed.size(), file.size) << file.key;
    EXPECT_EQ(file.content_type, shell::content_type_for(file.key));
    embedded[std::string(file.key)] = *bytes;
  }
  EXPECT_EQ(embedded, built);
}

// Every key must match one of the three patterns, and the count map must then show exactly one
// file of each type, so a second script or stylesheet fails with a count of 2.
TEST(EmbeddedPage, IsTheEntryDocumentOneScriptModuleAndOneStyleSheet) {
  const std::pair<std::regex, std::string_view> kinds[] = {
      {std::regex(R"(/index\.html)"), "text/html"},
      {std::regex(R"(/assets/index-[\w-]+\.js)"), "text/javascript"},
      {std::regex(R"(/assets/index-[\w-]+\.css)"), "text/css"},
  };
  std::map<std::string_view, int> found;
  for (const auto& file : shell::embedded_page()) {
    std::string key(file.key);
    // find_if takes the first pattern that matches the whole key; a key that matches none stops
    // the test at once.
    auto kind =
        std::ranges::find_if(kinds, [&](const auto& k) { return std::regex_match(key, k.first); });
    ASSERT_NE(kind, std::end(kinds)) << "unexpected file " << key;
    EXPECT_EQ(file.content_type, kind->second) << key;
    ++found[kind->second];
  }
  EXPECT_EQ(found, (std::map<std::string_view, int>{
                       {"text/css", 1}, {"text/html", 1}, {"text/javascript", 1}}));
}

TEST(EmbeddedPage, EntryDocumentLoadsTheEmbeddedScriptAndStyleIntoRoot) {
  auto page = shell::embedded_page();
  // Relies on /index.html being present; value() throws if it does not decompress.
  auto html = shell::decompress(*shell::find_embedded_file(page, "/index.html")).value();
  for (const char* expected : {
           R"(<html lang="en">)",
           R"(<meta charset="UTF-8" />)",
           R"(<meta name="viewport" content="width=device-width, initial-scale=1.0" />)",
           R"(<meta name="theme-color" content="#f5f6f2" />)",
           R"(<title>Tarnwick</title>)",
           R"(<div id="root"></div>)",
       }) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  std::smatch script, style;
  // Group 1 captures the src or href path, which must itself be a key in the table, so the
  // document refers only to files that are embedded.
  ASSERT_TRUE(std::regex_search(
      html, script, std::regex(R"re(<script type="module" crossorigin src="([^"]+)">)re")));
  ASSERT_TRUE(std::regex_search(
      html, style, std::regex(R"re(<link rel="stylesheet" crossorigin href="([^"]+)">)re")));
  EXPECT_NE(shell::find_embedded_file(page, script[1].str()), nullptr) << script[1];
  EXPECT_NE(shell::find_embedded_file(page, style[1].str()), nullptr) << style[1];
  // Only the bare "<script>" tag is looked for; the module script above carries attributes and
  // does not match.
  EXPECT_EQ(html.find("<script>"), std::string::npos) << "no inline script: the policy forbids it";
}

// Lookup is exact: no relative key, trailing slash, case folding, query stripping or ".."
// resolution finds the entry document.
TEST(EmbeddedPage, FindsOnlyExactKeys) {
  auto page = shell::embedded_page();
  EXPECT_NE(shell::find_embedded_file(page, "/index.html"), nullptr);
  for (const char* key : {"index.html", "/index.html/", "/INDEX.html", "/", "", "/assets/",
                          "/index.html?x=1", "/../index.html"}) {
    EXPECT_EQ(shell::find_embedded_file(page, key), nullptr) << key;
  }
}

TEST(EmbeddedPage, ReportsDamagedDataInsteadOfServingIt) {
  auto page = shell::embedded_page();
  const auto& entry = *shell::find_embedded_file(page, "/index.html");
  static const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  struct Case {
    const char* what;
    shell::EmbeddedFile file;
  };
  // The first two cases keep valid compressed data but state a size one byte off in either
  // direction; "cut short" keeps the first half of the stream. All four must fail with the same
  // text, which names the key.
  const Case cases[] = {
      {"longer than the table says", {"/x", "text/html", entry.compressed, entry.size - 1}},
      {"shorter than the table says", {"/x", "text/html", entry.compressed, entry.size + 1}},
      {"not Brotli", {"/x", "text/html", garbage, 10}},
      {"cut short",
       {"/x", "text/html", entry.compressed.first(entry.compressed.size() / 2), entry.size}},
  };
  for (const auto& c : cases) {
    auto bytes = shell::decompress(c.file);
    ASSERT_FALSE(bytes) << c.what;
    EXPECT_EQ(bytes.error().text(), "embedded file /x is damaged") << c.what;
  }
}

// The type follows the final extension; "/html" has no dot, so like the unknown ".bin" it falls
// back to application/octet-stream.
TEST(EmbeddedPage, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/assets/index-a1.js", "text/javascript"},
      {"/assets/index-a1.css", "text/css"},  {"/icon.svg", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},         {"/data.bin", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(shell::content_type_for(name), type) << name;
}

}  // namespace
}  // namespace tarnwick
