// Faults that the thread-safety check must refuse, each marked with the error clang reports for
// it, and the right way beside them, which must pass. The lint tests compile this file alone with
// the check's own flags (clang's -verify matches the marks); no program builds it.
#include "base/mutex.h"

namespace {

using tarnwick::base::CondVar;
using tarnwick::base::Mutex;
using tarnwick::base::MutexLock;

struct Counter {
  Mutex mutex;
  CondVar changed;
  int count GUARDED_BY(mutex) = 0;

  void add_locked() REQUIRES(mutex) { ++count; }
  void add() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    add_locked();
  }
};

int read_without_lock(Counter& c) {
  return c.count;  // expected-error {{reading variable 'count' requires holding mutex 'c.mutex'}}
}

void write_without_lock(Counter& c) {
  c.count = 2;  // expected-error {{writing variable 'count' requires holding mutex 'c.mutex'}}
}

int read_after_the_lock_ended(Counter& c) {
  { MutexLock lock(c.mutex); }
  return c.count;  // expected-error {{reading variable 'count' requires holding mutex 'c.mutex'}}
}

void call_without_lock(Counter& c) {
  c.add_locked();  // expected-error {{calling function 'add_locked' requires holding mutex}}
}

void call_with_lock_held(Counter& c) {
  MutexLock lock(c.mutex);
  c.add();  // expected-error {{cannot call function 'add' while mutex 'c.mutex' is held}}
}

void wait_without_lock(Counter& c) {
  c.changed.wait(c.mutex);  // expected-error {{calling function 'wait' requires holding mutex}}
}

void return_still_locked(Counter& c) {
  c.mutex.lock();  // expected-note {{mutex acquired here}}
}  // expected-error {{mutex 'c.mutex' is still held at the end of function}}

int wait_for_a_count(Counter& c) {
  MutexLock lock(c.mutex);
  while (c.count == 0) c.changed.wait(c.mutex);
  return c.count;
}

}  // namespace
