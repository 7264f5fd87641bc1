// tarnwick-cli links the engine alone: this include must not build with what it links.
#include "updater/updater.h"
