/*
 * Reports how far VmHWM in /proc/self/status has risen since construction, after writing "5" to
 * clear_refs resets that peak.
 */
#include "support/peak_memory.h"

#include <fstream>
#include <string>

namespace tarnwick::fixtures {
namespace {

long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  long value = 0;
  while (status >> word) {
    // Returns 0 when the figure is absent, so usable() is false.
    if (word == "VmHWM:" && status >> value) return value;
  }
  return 0;
}

}  // namespace

PeakGrowth::PeakGrowth() {
  std::ofstream("/proc/self/clear_refs") << "5";
  start_kib_ = peak_kib();
}

double PeakGrowth::mib() const { return double(peak_kib() - start_kib_) / 1024; }

}  // namespace tarnwick::fixtures
