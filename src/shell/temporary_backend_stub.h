// TEMPORARY, until the backend's dispatcher lands: the managed state's type and a dispatcher
// that knows only `startup_files`. Remove together with temporary_dispatch_stub.cpp.
#pragma once

namespace backend {

struct JobControl {};

}  // namespace backend
