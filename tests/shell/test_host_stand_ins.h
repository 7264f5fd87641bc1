// Stand-ins that the test variant of the desktop program puts in place of what would reach
// outside the test: the desktop's opener and file manager, and the update host with the roots
// it must chain to. Only build/tests/tarnwick-test-host uses this; the desktop program itself
// always opens with the system and speaks to the update host fixed by its build.
//
// Read from the environment at start, each optional:
//   TARNWICK_TEST_OPENER        program run in place of the opener and the file manager
//   TARNWICK_TEST_UPDATE_BASE   the download base ("https://127.0.0.1:PORT/tarnwick/downloads/")
//   TARNWICK_TEST_UPDATE_ROOTS  PEM file of the authority the test's update host chains to;
//                               required with TARNWICK_TEST_UPDATE_BASE
// The updater's opener follows TARNWICK_TEST_OPENER too, so a test sees the installer path
// that would have been opened. Not thread-safe: call once in main, before the shell starts.
#pragma once

#include "base/result.h"

namespace tarnwick::shell::detail {

// Error: a text naming the variable whose value cannot be used.
Status use_test_stand_ins();

}  // namespace tarnwick::shell::detail
