// What the libjpeg adapters share: the error manager that turns libjpeg's fatal errors into a
// jump back to the caller, the start of every read, and a destination that writes into a
// growing vector.
//
// Included only by the adapters' own .cpp files (it includes jpeglib.h). Every object here
// belongs to one call; nothing is shared between threads.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include <jpeglib.h>

namespace tarnwick::engine::detail {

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

// Every scan of a multi-scan file is a pass over all of the image's blocks, and a file can
// repeat a cheap scan thousands of times; a decode ends with a jump once it reaches more scans
// than its size allows (see scan_limit).
struct ReadGuard {
  jpeg_progress_mgr manager;
  int most_scans;
};

// The scans an image of `blocks` 8 x 8 blocks (all components together) may have: as many as
// keep the passes within a fixed amount of work, never fewer than real encoders write (libjpeg's
// progressive scripts use 6 to 10) with room to spare, never more than 500.
int scan_limit(uint64_t blocks);

// Creates `info` (its `err` from install_errors) over `bytes` and reads the header. The decode
// then ends with a jump at the first data libjpeg has to invent (see ErrorState), so a damaged
// file cannot make it work through a huge declared size, and at the first scan past the limit,
// with the message "more than {} scans". `guard` must live as long as `info` is in use.
void start_reading(jpeg_decompress_struct& info, ReadGuard& guard, std::span<const uint8_t> bytes);

// Ends the read with a jump, as the data running out would ("Corrupt JPEG data: premature end of
// data segment"), when `bytes` hold fewer bits than the image that `info`'s header declares has
// 8 x 8 blocks: too few for any Huffman-coded file, baseline or progressive. Called before
// anything the size of the image is allocated, by libjpeg or by the caller, so that a header
// alone costs nothing. Arithmetic-coded files have no such bound (a flat picture takes a few
// bytes): their decode fails once the data runs past the end of the file ("Premature end of
// JPEG file"), and the decoded picture is allocated only as its rows come.
void refuse_data_too_short(jpeg_decompress_struct& info, std::span<const uint8_t> bytes);

// Writes into `out`, growing it as libjpeg asks for room; trimmed to the bytes written when
// the compression finishes.
struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<uint8_t>* out;
};

void use_vector_destination(jpeg_compress_struct& info, VectorDestination& destination,
                            std::vector<uint8_t>& out);

}  // namespace tarnwick::engine::detail
