// The desktop program's managed state shared by `compress_pdfs` and `cancel_compression`: the
// cancel flag of the running batch, or null while no batch runs.
//
// Thread-safe: the shell owns one instance for the whole process and hands it to both
// commands. The mutex inside is held only to install, clear or set the flag. A holder that
// leaves by an exception marks it broken: batches are then refused with "Compression state is
// unavailable" and `cancel_compression` answers false.
#pragma once

#include "backend/guarded.h"
#include "engine/pdf_compress.h"

namespace tarnwick::backend {

struct JobControl {
  Guarded<pdf_compress::CancelFlag> running;
};

}  // namespace tarnwick::backend
