// base depends on nothing of ours: this include must not build.
#include "engine/pdf_tools.h"
