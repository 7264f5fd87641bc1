// The backend shows the shell only its seam: this include of its detail must not build.
#include "detail/batch.h"
