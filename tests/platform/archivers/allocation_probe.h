// The most memory held at once through operator new while a probe runs,
// counted from its start (the test program's operator new is replaced to
// see it). Blocks made before the probe and freed while it runs count
// against it: the figure is never above what was held.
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
  std::size_t peak() const;
};

}  // namespace velkorin::archivers::testing
