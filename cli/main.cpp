#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/helper_pool.h"
#include "cli.h"

int main(int argc, char** argv) {
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tarnwick_cli::main(args);
}
