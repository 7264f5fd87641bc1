#include "backend/batch.h"
#include "base/allocator.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  base::keep_freed_memory_for_image_work(static_cast<int>(backend::kMaxBatchWorkers));
  return shell::run(argc, argv);
}
