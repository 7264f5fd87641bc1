#include "base/allocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tarnwick::base {
namespace {

// The sanitizers bring allocators of their own, which the heap settings here do not reach.
// (GCC names them with macros, clang through __has_feature.)
#if defined(__has_feature)
#define TARNWICK_HAS_FEATURE(feature) __has_feature(feature)
#else
#define TARNWICK_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    TARNWICK_HAS_FEATURE(address_sanitizer) || TARNWICK_HAS_FEATURE(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

// How much of the main thread's heap comes from large pages.
constexpr size_t kMainHeapReserve = size_t{256} << 20;

// Asks for large pages in the whole 2 MiB pages inside [start, start + bytes).
void advise_large_pages(void* start, size_t bytes) {
  const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kLargePage - 1);
  // Advice only: where the system declines, the pages stay small.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Makes room for `bytes` at the top of the calling thread's heap, backed by large pages. Freed
// at once, the block stays in the heap's free top (large blocks come from the heaps and the
// heaps are not trimmed), already made accessible and advised, but untouched: it costs no
// memory until allocations use it.
void reserve_heap(size_t bytes) {
  if constexpr (kSanitizerAllocator) return;
  void* volatile block = std::malloc(bytes);
  if (block != nullptr) advise_large_pages(block, bytes);
  std::free(block);
}

}  // namespace

void keep_freed_memory_for_image_work(int worker_threads) {
  // Big blocks come from the heaps rather than fresh mappings, and the top of the main heap is
  // returned only above 1 GiB. Besides a heap per worker, four more serve the threads around
  // them (the parse helpers among them), so that those do not queue on the workers' locks.
  mallopt(M_ARENA_MAX, (worker_threads <= 1 ? 1 : worker_threads) + 4);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // A first touch of a 4 KiB page costs more than most work done on it; a large page is
  // touched once per 2 MiB.
  reserve_heap(kMainHeapReserve);
}

void reserve_thread_heap(size_t bytes) { reserve_heap(bytes); }

}  // namespace tarnwick::base
