// How much a piece of work raised the process's peak resident memory (Linux).
#pragma once

namespace tarnwick::fixtures {

// The growth of the peak resident memory (VmHWM) from construction on, the peak being reset
// through /proc/self/clear_refs first.
class PeakGrowth {
 public:
  PeakGrowth();
  // False where the system gives no such figure.
  bool usable() const { return start_kib_ > 0; }
  double mib() const;

 private:
  long start_kib_ = 0;
};

}  // namespace tarnwick::fixtures
