// What the libjpeg adapters share: the error manager that turns libjpeg's fatal errors into a
// jump back to the caller, and a destination that writes into a growing vector.
//
// Included only by the adapters' own .cpp files (it includes jpeglib.h). Every object here
// belongs to one call; nothing is shared between threads.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace image_codec::detail {

// libjpeg reports fatal errors through error_exit, whose default ends the process; ours
// records the message and jumps to `jump`. Functions that call setjmp keep only trivially
// destructible locals (the jump must skip no destructor).
struct ErrorState {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // A warning that means libjpeg invented data (the data ended early or could not be
  // resynced), raised before `rows_complete` was set.
  bool data_lost;
  bool rows_complete;
  char lost_message[JMSG_LENGTH_MAX];
};

// Sets up `state` (zero-initialised by the caller) and returns the manager to put in `err`.
// Several libjpeg objects of one call may share it.
jpeg_error_mgr* install_errors(ErrorState& state);

// Ends the decode with a jump at the first data libjpeg had to invent (see ErrorState), so a
// damaged file cannot make it work through a huge declared size. `progress` must live as long
// as `info` is in use; `info.err` must come from install_errors.
void stop_once_data_lost(jpeg_decompress_struct& info, jpeg_progress_mgr& progress);

// "Format error decoding JPEG: {}" with libjpeg's message.
std::string format_error(const char* message);

// Writes into `out`, growing it as libjpeg asks for room; trimmed to the bytes written when
// the compression finishes.
struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* out;
};

void use_vector_destination(jpeg_compress_struct& info, VectorDestination& destination,
                            std::vector<uint8_t>& out);

}  // namespace image_codec::detail
