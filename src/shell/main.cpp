/*
 * Keeps freed memory for image work across the usable processors, then runs the shell.
 */
#include "base/allocator.h"
#include "base/helper_pool.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  return shell::run(argc, argv);
}
