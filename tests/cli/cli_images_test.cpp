// The real tarnwick-cli binary: the images and export-scans subcommands.
#include <gtest/gtest.h>

#include "engine/image_codec.h"
#include "support/image_fixtures.h"
#include "support/pdf_fixtures.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using fixtures::run_program;
namespace fs = std::filesystem;

// Copies the bytes held by a codec result into a std::string, which is the form fixtures::spit
// writes.
std::string encoded(const Result<std::vector<uint8_t>>& bytes) {
  return {bytes->begin(), bytes->end()};
}

// The same 30×20 picture is given once as PNG and once as JPEG, and the result must be one page
// for each, in a file that qpdf accepts.
TEST(CliImages, WritesOnePagePerImageAndPrintsNothing) {
  fixtures::TempFolder folder;
  const auto photo = fixtures::photo_like(30, 20);
  fixtures::spit(folder / "a.png", encoded(image_codec::encode_png(photo)));
  fixtures::spit(folder / "b.jpg", encoded(image_codec::encode_jpeg(photo, 80)));
  // The run's working folder is the temporary folder, so the relative names resolve there, and so
  // does the "out" folder, which nothing in the test creates.
  auto run =
      run_program(TARNWICK_CLI_PATH, {"images", "out/images.pdf", "a.png", "b.jpg"}, folder.path());
  // ASSERT stops the test here so that the page checks never open a file that was not written. The
  // error text is printed to explain the failure.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fixtures::qpdf_check(folder / "out" / "images.pdf"));
  EXPECT_EQ(fixtures::read(folder / "out" / "images.pdf")->getAllPages().size(), 2u);

  // The whole message is printed, bars in a path included.
  for (const char* gone : {"gone.png", "dir|name/photo.png"}) {
    // One missing image among sound ones fails the whole run with status 1, and no x.pdf is left
    // behind.
    auto missing =
        run_program(TARNWICK_CLI_PATH, {"images", "x.pdf", "a.png", gone}, folder.path());
    EXPECT_EQ(missing.status, 1) << gone;
    // The path is printed exactly as given, with the OS text after it. In the second case a bar
    // inside the path does not cut the message, unlike the errors of the other subcommands.
    EXPECT_EQ(missing.err, std::string(gone) + ": No such file or directory (os error 2)\n");
    EXPECT_FALSE(fs::exists(folder / "x.pdf")) << gone;
  }

  // With no image after the output name, the run is a usage error: status 2 and the usage text on
  // standard error.
  auto alone = run_program(TARNWICK_CLI_PATH, {"images", "x.pdf"}, folder.path());
  EXPECT_EQ(alone.status, 2);
  EXPECT_TRUE(alone.err.starts_with("Tarnwick CLI\n"));
}

TEST(CliExportScans, PrintsEachWrittenFileOnALine) {
  fixtures::TempFolder folder;
  // scan.pdf gets two 16×16 image pages. Each page's image is a DCT (JPEG) stream in DeviceRGB,
  // which is the kind of page image the command writes out as PNG.
  auto pdf = fixtures::document(0);
  for (int i = 0; i < 2; ++i) {
    const auto jpeg = image_codec::encode_jpeg(fixtures::photo_like(16, 16), 80);
    fixtures::add_image_page(
        *pdf,
        fixtures::image_stream(*pdf, encoded(jpeg), 16, 16,
                               "<< /Filter /DCTDecode /ColorSpace /DeviceRGB >>"),
        16, 16);
  }
  fixtures::write(*pdf, folder / "scan.pdf");
  // text.pdf has no image pages, and is used for the "nothing found" case.
  fixtures::write(*fixtures::document(1), folder / "text.pdf");
  auto run = run_program(TARNWICK_CLI_PATH, {"export-scans", "scan.pdf", "pages"}, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // Each written file goes on its own line as <output-dir>/<input name>-page-<n>.png, with pages
  // counted from 1. Here that gives two lines, for pages 1 and 2.
  EXPECT_EQ(run.out, "pages/scan-page-1.png\npages/scan-page-2.png\n");
  EXPECT_TRUE(fs::exists(folder / "pages" / "scan-page-2.png"));
  // A folder name's control characters print escaped.
  auto odd =
      run_program(TARNWICK_CLI_PATH, {"export-scans", "scan.pdf", "p\x1b[K\n"}, folder.path());
  ASSERT_EQ(odd.status, 0) << odd.err;
  EXPECT_EQ(odd.out, "p\\x1b[K\\n/scan-page-1.png\np\\x1b[K\\n/scan-page-2.png\n");

  // A PDF with no extractable page image fails with status 1. Nothing goes to standard output, and
  // this one line goes to standard error.
  auto text = run_program(TARNWICK_CLI_PATH, {"export-scans", "text.pdf", "pages"}, folder.path());
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "No directly extractable scanned page images were found\n");

  // export-scans takes exactly an input and a folder, so both one and three words after it give
  // status 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export-scans", "scan.pdf"},
        std::vector<std::string>{"export-scans", "scan.pdf", "pages", "extra"}}) {
    EXPECT_EQ(run_program(TARNWICK_CLI_PATH, args, folder.path()).status, 2);
  }
}

}  // namespace
}  // namespace tarnwick
