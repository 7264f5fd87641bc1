#include "base/background_work.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace tarnwick::base {
namespace {

// Niceness is a property of each thread on Linux, and a new thread takes its creator's; the
// calls below name the calling thread only.
constexpr int kUnset = -100;
constexpr int kLowestPriority = 19;
std::atomic<int> background_niceness{kUnset};

}  // namespace

void put_background_work_below_this_thread() {
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (own == -1 && errno != 0) return;
  background_niceness.store(std::min(own + kBackgroundNiceness, kLowestPriority));
}

void enter_background() {
  const int niceness = background_niceness.load();
  if (niceness == kUnset) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
}

}  // namespace tarnwick::base
