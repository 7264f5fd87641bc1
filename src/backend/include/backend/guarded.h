// A value behind one mutex that remembers when a holder left the locked section by an
// exception: the value may then be half-updated, so the state counts as broken for good and
// later holders are refused without seeing it. Each user turns a refusal into its own fixed
// outcome ("Compression state is unavailable", ...).
//
// Thread-safe: every access to the value goes through `with`, which holds the mutex for the
// whole of the work. Never call `with` of another Guarded from inside the work (one lock at a
// time).
#pragma once

#include <utility>

#include "base/mutex.h"

namespace tarnwick::backend {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `work(value)` with the mutex held and returns true. Returns false, without calling
  // `work`, when the state is broken. An exception that leaves `work` marks the state broken
  // and propagates.
  template <class Work>
  bool with(Work&& work) EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    if (broken_) return false;
    try {
      std::forward<Work>(work)(value_);
    } catch (...) {
      broken_ = true;
      throw;
    }
    return true;
  }

 private:
  base::Mutex mutex_;
  T value_ GUARDED_BY(mutex_){};
  bool broken_ GUARDED_BY(mutex_) = false;
};

}  // namespace tarnwick::backend
