#include "base/allocator.h"

#include <malloc.h>

namespace base {

void keep_freed_memory_for_image_work(int worker_threads) {
  // Big blocks come from the heaps rather than fresh mappings, and the top of the main heap is
  // returned only above 1 GiB. Extra heaps beyond the workers serve the threads around them.
  mallopt(M_ARENA_MAX, worker_threads <= 1 ? 1 : worker_threads + 4);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace base
