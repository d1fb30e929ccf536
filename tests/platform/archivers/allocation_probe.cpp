#include "tests/platform/archivers/allocation_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> probing{false};
// What malloc gave for each block, its rounding included.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> most_held{0};

void Count(void* memory, std::int64_t sign) {
  if (memory == nullptr || !probing.load(std::memory_order_relaxed)) return;
  const auto size =
      sign * static_cast<std::int64_t>(malloc_usable_size(memory));
  const std::int64_t now = held.fetch_add(size) + size;
  std::int64_t seen = most_held.load(std::memory_order_relaxed);
  while (now > seen && !most_held.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

// Kept in a file of their own, so that no caller's allocation is inlined
// against the malloc underneath.
void* operator new(std::size_t size) {
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    Count(memory, 1);
    return memory;
  }
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  Count(memory, -1);
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  Count(memory, -1);
  std::free(memory);
}

namespace velkorin::archivers::testing {

AllocationProbe::AllocationProbe() {
  held = 0;
  most_held = 0;
  probing = true;
}

void AllocationProbe::Stop() { probing = false; }

std::size_t AllocationProbe::peak() const {
  return static_cast<std::size_t>(most_held.load());
}

}  // namespace velkorin::archivers::testing
