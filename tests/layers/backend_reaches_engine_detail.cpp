// The engine's detail is its own: this include must not build from the backend.
#include "detail/qpdf_support.h"
