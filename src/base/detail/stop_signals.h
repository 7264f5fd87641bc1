// The signals that stop a program which may be writing: the interrupt and quit keys, a kill, and
// the terminal closing under it. The clean-up of pending outputs handles these, and the helper
// threads hold back the same ones, so that the two never disagree on which signals they are.
#pragma once

#include <signal.h>

#include <array>

namespace tarnwick::base::detail {

inline constexpr std::array<int, 4> kStopSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// kStopSignals as a set, for pthread_sigmask.
inline sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kStopSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace tarnwick::base::detail
