// The largest single allocation made through operator new while a probe
// runs (the test program's operator new is replaced to see it).
#pragma once

#include <cstddef>

namespace velkorin::archivers::testing {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe() { Stop(); }
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;
  void Stop();
  std::size_t largest() const;
};

}  // namespace velkorin::archivers::testing
