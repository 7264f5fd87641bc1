/*
 * Tests the path helpers: splitting a path into file name, stem and extension, swapping the last
 * extension, spotting a PDF extension, and finding a parent folder. Table cases run under
 * SCOPED_TRACE, so a failure names its path.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

struct NameCase {
  const char* path;
  // std::nullopt means no value at all; an empty string means a value that is empty, as the
  // extension of "x.".
  std::optional<std::string> name, stem, extension;
};

TEST(Paths, FileNameStemAndExtension) {
  // A lone leading dot starts no extension, so ".pdf" is all stem. A trailing slash or "." is
  // dropped, so "dir/sub/" names "sub".
  const NameCase cases[] = {
      {"report.pdf", "report.pdf", "report", "pdf"},
      {"dir/a.b.pdf", "a.b.pdf", "a.b", "pdf"},
      {".hidden", ".hidden", ".hidden", std::nullopt},
      {".pdf", ".pdf", ".pdf", std::nullopt},
      {"album", "album", "album", std::nullopt},
      {"x.", "x.", "x", ""},
      {"dir/sub/", "sub", "sub", std::nullopt},
      {"a/.", "a", "a", std::nullopt},
      {"/", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"a/..", std::nullopt, std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::file_name(c.path), c.name);
    EXPECT_EQ(base::file_stem(c.path), c.stem);
    EXPECT_EQ(base::extension(c.path), c.extension);
  }
}

TEST(Paths, WithExtensionReplacesTheLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"out/report.pdf", "out/report.pdf.part"},
      {"report", "report.pdf.part"},
      {"report.tmp", "report.pdf.part"},
      {".hidden", ".hidden.pdf.part"},
      {"dir/", "dir.pdf.part"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(base::with_extension(path, "pdf.part").string(), expected) << path;
  }
  // The root has no file name, so it comes back unchanged.
  EXPECT_EQ(base::with_extension("/", "pdf.part").string(), "/");
}

TEST(Paths, PdfExtensionIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(base::has_pdf_extension("a.PDF"));
  EXPECT_TRUE(base::has_pdf_extension("dir/a.pDf"));
  EXPECT_FALSE(base::has_pdf_extension("a.pdfa"));
  EXPECT_FALSE(base::has_pdf_extension("a"));
  EXPECT_FALSE(base::has_pdf_extension(".pdf"));
  // Only the last extension counts, which here is "part".
  EXPECT_FALSE(base::has_pdf_extension("a.pdf.part"));
}

TEST(Paths, ParentFolderIsAbsentForBareNames) {
  // A bare name gives no value rather than an empty path.
  EXPECT_FALSE(base::parent_folder("out.pdf").has_value());
  EXPECT_EQ(base::parent_folder("out/sub/x.pdf"), std::filesystem::path("out/sub"));
}

}  // namespace
}  // namespace tarnwick
