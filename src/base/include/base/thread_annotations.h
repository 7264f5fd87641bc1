// Annotations that tell clang which mutex guards which field and which functions need it held,
// so that `-Wthread-safety` turns a field touched without its lock into a compile error. The
// lint tests (`ctest -L lint`) compile every source that includes this header that way; g++,
// which builds the programs, sees nothing of them.
//
// The mutex they name is a base::Mutex (base/mutex.h): std::mutex carries no annotations.
#pragma once

#if defined(__clang__)
#define TARNWICK_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define TARNWICK_THREAD_ANNOTATION(attribute)
#endif

// A type whose objects can be held: a mutex.
#define CAPABILITY(name) TARNWICK_THREAD_ANNOTATION(capability(name))
// A type that holds a mutex from its construction to its destruction: a scoped lock.
#define SCOPED_CAPABILITY TARNWICK_THREAD_ANNOTATION(scoped_lockable)
// A field that is read and written only while the mutex is held.
#define GUARDED_BY(mutex) TARNWICK_THREAD_ANNOTATION(guarded_by(mutex))
// A function that its caller calls with the mutexes held.
#define REQUIRES(...) TARNWICK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the mutexes itself: its caller must not hold them.
#define EXCLUDES(...) TARNWICK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns with the mutexes held (none named: its own object).
#define ACQUIRE(...) TARNWICK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that returns with the mutexes released (none named: its own object).
#define RELEASE(...) TARNWICK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
