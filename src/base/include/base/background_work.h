// Work a program does off its interactive thread: the pool's helpers and the tasks of the
// asynchronous commands. In the desktop program that work (a batch on every processor) must
// never take the processors from the window that shows it, so the program puts it below the
// window's priority at start; the terminal programs leave it at their own.
//
// Thread-safe. The choice is made once, before any helper or task starts.
#pragma once

namespace tarnwick::base {

// How many steps of niceness below the choosing thread background work runs.
inline constexpr int kBackgroundNiceness = 10;

// From now on, threads that enter the background run kBackgroundNiceness steps below the
// calling thread (at most at the lowest priority there is).
void put_background_work_below_this_thread();

// Called first on a helper or task thread: lowers the calling thread's priority when the
// program asked for it, and does nothing otherwise. Failure leaves the priority as it was.
void enter_background();

}  // namespace tarnwick::base
