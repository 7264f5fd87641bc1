// The updater sits below the backend: this include must not build.
#include "backend/command_channel.h"
