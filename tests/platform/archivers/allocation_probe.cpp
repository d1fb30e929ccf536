#include "tests/platform/archivers/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> probing{false};
std::atomic<std::size_t> largest_seen{0};

}  // namespace

// Kept in a file of their own, so that no caller's allocation is inlined
// against the malloc underneath.
void* operator new(std::size_t size) {
  if (probing.load(std::memory_order_relaxed)) {
    std::size_t seen = largest_seen.load(std::memory_order_relaxed);
    while (size > seen && !largest_seen.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace velkorin::archivers::testing {

AllocationProbe::AllocationProbe() {
  largest_seen = 0;
  probing = true;
}

void AllocationProbe::Stop() { probing = false; }

std::size_t AllocationProbe::largest() const { return largest_seen; }

}  // namespace velkorin::archivers::testing
