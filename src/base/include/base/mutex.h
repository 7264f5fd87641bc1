// A mutex, its scoped lock and a condition variable that clang's thread-safety analysis
// understands (base/thread_annotations.h). A field declared `GUARDED_BY(mutex_)` is then only
// touched where `mutex_` is held, and a function declared `REQUIRES(mutex_)` only called there;
// the lint tests refuse a source that does otherwise.
//
// Hold a lock for a few lines: never while running work handed in from outside, never while
// taking a second one.
//
// Thread-safety: the point of these types; a Mutex is neither copied nor moved.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace tarnwick::base {

class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` until the end of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits for a notification under a Mutex. A wait may also return without one: callers test
// their condition in a loop, `while (!ready) changed.wait(mutex);`.
class CondVar {
 public:
  // Releases `mutex` while it waits and holds it again when it returns.
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    condition_.wait(held);
    held.release();
  }
  void notify_one() noexcept { condition_.notify_one(); }
  void notify_all() noexcept { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace tarnwick::base
