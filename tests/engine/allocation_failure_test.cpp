// Memory that runs out while a document is read. qpdf catches every exception thrown while it
// reads an object, std::bad_alloc included, and reads the object as null; the engine must report
// the allocation that failed, never carry on with a document that lost an object.
//
// This program replaces the global operator new so that, while armed, every allocation of 1 MiB
// or more fails: an array of 100,000 numbers is then more than the reader may allocate, and
// nothing else in these small documents is.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "detail/document.h"
#include "detail/strict_parse.h"
#include "engine/pdf_compress.h"
#include "engine/pdf_document.h"
#include "engine/pdf_tools.h"
#include "support/handmade_pdf.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace {

std::atomic<bool> large_allocations_fail{false};
constexpr std::size_t kLarge = std::size_t{1} << 20;

void* allocate(std::size_t size) {
  if (large_allocations_fail.load(std::memory_order_relaxed) && size >= kLarge) {
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Fails large allocations for as long as it lives.
struct LargeAllocationsFail {
  LargeAllocationsFail() { large_allocations_fail = true; }
  ~LargeAllocationsFail() { large_allocations_fail = false; }
};

// Three pages; page 2 holds an array of 100,000 numbers (about 200 KB of file).
std::string page_with_large_array() {
  std::string numbers;
  for (int i = 0; i < 100'000; ++i) numbers += "0 ";
  return fixtures::handmade_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Numbers [" + numbers + "] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      },
      "/Root 1 0 R");
}

void expect_out_of_memory(const Error& error) {
  EXPECT_EQ(error, Error::out_of_memory());
  EXPECT_EQ(error.text(), "memory allocation failed");
  EXPECT_EQ(error.os_error(), ENOMEM);
}

TEST(AllocationFailure, ReadingAnInputReportsIt) {
  fixtures::TempFolder folder;
  const auto input = fixtures::spit(folder / "in.pdf", page_with_large_array());
  const auto output = folder / "out.pdf";
  ASSERT_TRUE(pdf_document::parse_check_file(input)) << "the document itself is sound";

  LargeAllocationsFail armed;
  {
    SCOPED_TRACE("load");
    auto loaded = engine::detail::load_with_password(input, std::nullopt);
    ASSERT_FALSE(loaded.has_value());
    expect_out_of_memory(loaded.error());
  }
  {
    SCOPED_TRACE("compress");
    auto stats = pdf_compress::compress_pdf_images(input, output, {});
    ASSERT_FALSE(stats.has_value());
    expect_out_of_memory(stats.error());
  }
  {
    SCOPED_TRACE("page numbers");
    auto numbered = pdf_tools::add_page_numbers(input, output, std::nullopt);
    ASSERT_FALSE(numbered.has_value());
    expect_out_of_memory(numbered.error());
  }
  EXPECT_FALSE(fs::exists(output));
}

// The read-back of a written file is strict and fails on any warning; one that stands for a
// failed allocation is that failure, not damage.
TEST(AllocationFailure, ReadingBackReportsIt) {
  auto bytes = std::make_shared<const std::string>(page_with_large_array());
  LargeAllocationsFail armed;
  auto checked = engine::detail::check_strictly(bytes);
  ASSERT_FALSE(checked.has_value());
  expect_out_of_memory(checked.error());
}

}  // namespace
}  // namespace tarnwick
