// A message as the page posts it ({"cmd": ..., "args": ...}) read the way the shell reads it,
// then its arguments read by the reader of every command of the dispatcher's table: the readers
// the commands themselves run, stopped before the work, which would go on to touch files.
#include <cstddef>
#include <cstdint>

#include "detail/command_table.h"
#include "fuzz_support.h"
#include "shell/bridge_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  auto request = shell::parse_request(fuzz::text_of(data, size));
  if (!request) return 0;
  for (const backend::detail::Command& command : backend::detail::command_table()) {
    (void)command.read(request->args);
  }
  return 0;
}
