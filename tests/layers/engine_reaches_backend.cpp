// The engine sits below the backend: this include must not build.
#include "backend/job_control.h"
