#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/helper_pool.h"
#include "base/output_file.h"
#include "cli.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  // Ctrl+C or a kill in the middle of a save leaves neither a temporary nor a partial output.
  base::remove_pending_outputs_on_signals();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::main(args);
}
