#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/error.h"
#include "base/helper_pool.h"
#include "base/output_file.h"
#include "cli.h"

namespace {

// What escaped the subcommand, in the words its own errors would use.
std::string describe(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::bad_alloc&) {
    return tarnwick::Error::out_of_memory().message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick;
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  // Ctrl+C or a kill in the middle of a save leaves neither a temporary nor a partial output.
  base::remove_pending_outputs_on_signals();
  // The last line of defence: a failure nothing below caught (a file larger than memory) is an
  // error message and status 1, not an abort.
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return cli::main(args);
  } catch (...) {
    std::cerr << describe(std::current_exception()) << '\n';
    return 1;
  }
}
