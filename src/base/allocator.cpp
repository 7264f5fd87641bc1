#include "base/allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace base {

void keep_freed_memory_for_image_work(int worker_threads) {
  // Big blocks come from the heaps rather than fresh mappings, and the top of the main heap is
  // returned only above 1 GiB. Besides a heap per worker, four more serve the threads around
  // them (the parse helpers among them), so that those do not queue on the workers' locks.
  mallopt(M_ARENA_MAX, (worker_threads <= 1 ? 1 : worker_threads) + 4);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void reserve_thread_heap(size_t bytes) {
  // Freed at once, the block stays in the heap's free top, already made accessible.
  void* volatile block = std::malloc(bytes);
  std::free(block);
}

}  // namespace base
