// How the process's allocator treats the large, short-lived buffers of image work.
//
// A photograph passes through decode, resize and encode buffers of 100 MB and more, and a
// large document's objects take tens of MB. Touching fresh pages costs far more here than the
// work done on them, so programs keep freed memory in the process for the next image instead
// of handing it back to the system after every buffer, and ask for large pages, which are
// touched once per 2 MiB instead of once per 4 KiB. This is process-wide state: only a
// program's `main` calls keep_freed_memory_for_image_work, once, before any other thread starts.
#pragma once

#include <cstddef>

namespace tarnwick::base {

// `worker_threads`: how many threads do image work at the same time (usable_processors() of
// helper_pool.h: the pool's helpers and the thread that hands them work). One heap serves a
// single worker; several workers get a heap each, so they do not queue on one lock, and each
// keeps the buffers its last image freed for the next. A few more heaps serve the threads
// around them.
void keep_freed_memory_for_image_work(int worker_threads);

// Called first on a thread that is about to allocate a lot (a parse helper): makes room for
// `bytes` in the thread's heap at once, on large pages. A thread's own heap otherwise grows one
// page per system call, and those calls serialise every thread of the process. Takes no memory
// that nothing uses: the pages are only touched when later allocations use them. Has an effect
// only where large blocks come from the heaps (keep_freed_memory_for_image_work).
void reserve_thread_heap(size_t bytes);

}  // namespace tarnwick::base
